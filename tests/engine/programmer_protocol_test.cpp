// The programmer command layer byte for byte against the in-process simulator: setup blocks, the
// address cache, word reads and writes, block writes, identification and the voltage block.
#include <gtest/gtest.h>

#include <array>

#include "tests/engine/engine_fixtures.h"
#include "tests/engine/family_devices.h"

namespace korvia::testing {
namespace {

using T = RegionType;

// Every setup field set to something recognisable.
constexpr const char* kSetupDevice = R"(CoreType=14
DeviceID=0x1060
PowerUp=1
VddMax=162
VppVolt=192
Region=CODE
Name="Code"
Address=0
Start=0
Size=64
BlockSize=8
EraseBlockSize=16
Mask=0x3FFF
Algorithm=9
ProgCount=3
ProgMult=11
ProgTime=0x1234
EraseTime=0x2710
)";

TEST(SetupBlock, CarriesTheRegionTheDeviceAndTheOptions) {
  Bench bench(kSetupDevice);
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  const Bytes block{0xFF, 0x3F, 0x34, 0x12, 0x10, 0x27, 0x01, 14, 0, 9, 8, 3, 11, 0x00, 192, 162};
  Bytes write{'w', 16};
  write.insert(write.end(), block.begin(), block.end());
  EXPECT_EQ(bench.transport.commands,
            (std::vector<Bytes>{{'a', 0x00, 0x01, 0xFF}, write, {'p', 0x0A}}));
  EXPECT_EQ(Bytes(bench.sim.Setup().begin(), bench.sim.Setup().end()), block);
  EXPECT_TRUE(bench.sim.TargetPowered());

  // A mask of the caller's own, truncated to its two bytes.
  ASSERT_TRUE(bench.protocol.SendSetup(0x101FF));
  EXPECT_EQ(bench.sim.Setup()[0], 0xFF);
  EXPECT_EQ(bench.sim.Setup()[1], 0x01);
}

TEST(SetupBlock, PowerUpByteAndOptionBits) {
  struct Case {
    int programmerType;
    int powerUp;
    bool idle;
    bool fast;
    bool lowVoltage;
    uint8_t powerUpByte;
    uint8_t optionByte;
    int powerUpKept;  // the device's PowerUp afterwards
  };
  const Case cases[] = {
      {240, 0x01, false, false, false, 0x01, 0x00, 0x01},
      {240, 0x41, false, false, false, 0x01, 0x00, 0x01},  // bit 6 only for the R7
      {241, 0x41, true, true, false, 0x81, 0x01, 0x01},
      {242, 0x01, false, false, true, 0x41, 0x02, 0x41},
      {242, 0x01, true, true, true, 0xC1, 0x03, 0x41},
      {240, 0x00, true, false, false, 0x80, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    Bench bench(kSetupDevice);
    bench.ctx.programmer.ProgrammerType = c.programmerType;
    bench.ctx.selected.device.PowerUp = c.powerUp;
    bench.ctx.options.ProgramFast = c.fast;
    bench.ctx.options.LowVoltageErase = c.lowVoltage;
    ASSERT_TRUE(c.idle ? bench.protocol.SendIdleSetup() : bench.protocol.SendSetup(-1));
    EXPECT_EQ(bench.sim.Setup()[6], c.powerUpByte) << c.programmerType;
    EXPECT_EQ(bench.sim.Setup()[13], c.optionByte) << c.programmerType;
    EXPECT_EQ(bench.ctx.selected.device.PowerUp, c.powerUpKept) << c.programmerType;
    EXPECT_EQ(bench.sim.TargetPowered(), !c.idle);
  }
}

// A session on the mid-range test device with the code region current.
class ProtocolTest : public ::testing::Test {
 protected:
  ProtocolTest() : bench_(kMidrangeDevice) {}
  void SetUpCode() {
    ASSERT_TRUE(bench_.engine.BeginCommand());
    ASSERT_TRUE(bench_.protocol.SendSetup(-1));
    bench_.ClearLog();
  }
  Bench bench_;
};

TEST_F(ProtocolTest, TheAddressCacheFollowsThePointerThroughSingleWordSteps) {
  SetUpCode();
  EXPECT_TRUE(bench_.protocol.WriteTargetWord(0x10, 0x1234));
  EXPECT_TRUE(bench_.protocol.WriteTargetWord(0x11, 0x0567));
  EXPECT_TRUE(bench_.protocol.WriteTargetWord(0x12, 0x0890));
  EXPECT_EQ(bench_.Log(), (Lines{"a 0010", "w 1234", "w 0567", "w 0890"}));

  // The pointer now stands on word 0x13, so word 0x12 needs its address again; 0x13 does not.
  bench_.ClearLog();
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0x12), 0x0890);
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0x13), 0x3FFF);
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0x11), 0x0567);
  EXPECT_EQ(bench_.Log(), (Lines{"a 0012", "r 2", "r 2", "a 0011", "r 2"}));

  // Each word answers for itself, however the steps before it went.
  bench_.ClearLog();
  EXPECT_TRUE(bench_.protocol.WriteTargetWord(0x20, 0x0AAA));
  EXPECT_TRUE(bench_.protocol.WriteTargetWord(0x21, 0x0BBB));
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0x21), 0x0BBB);
  EXPECT_EQ(bench_.Log(), (Lines{"a 0020", "w 0AAA", "w 0BBB", "a 0021", "r 2"}));

  // A multi-word read and a setup block leave the pointer where the cache cannot follow.
  bench_.ClearLog();
  std::array<int32_t, 2> words{};
  ASSERT_TRUE(bench_.protocol.SetAddress(0x10));
  ASSERT_TRUE(bench_.protocol.ReadTargetWords(2, words));
  EXPECT_EQ(words, (std::array<int32_t, 2>{0x1234, 0x0567}));
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0x12), 0x0890);
  ASSERT_TRUE(bench_.protocol.SendSetup(-1));
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0x13), 0x3FFF);
  EXPECT_EQ(bench_.Log(), (Lines{"a 0010", "r 4", "a 0012", "r 2", "S CODE", "a 0013", "r 2"}));
}

TEST_F(ProtocolTest, WordsReadAreMaskedWithTheRegionMaskAndTheLowByte) {
  SetUpCode();
  bench_.Word(T::CODE, 0) = 0xFFFF;  // bits the region does not implement still on the wire
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0), 0x3FFF);

  ASSERT_TRUE(FindRegion(bench_.ctx.selected.device, bench_.ctx.selected.CurrentRegion, T::DID));
  ASSERT_TRUE(bench_.protocol.SendSetup(-1));
  bench_.Word(T::DID, 0) = 0xFFFF;
  EXPECT_EQ(bench_.protocol.ReadTargetWord(0), 0x3FFF);  // Mask 0x3FE0 | 0xFF
}

TEST(WideWords, ThreeBytesLowFirstAndMaskedTheSameWay) {
  Bench bench(kWideDevice);
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  bench.Word(T::CODE, 5) = 0xABCDEF;
  EXPECT_EQ(bench.protocol.ReadTargetWord(5), 0xABCDEF);
  EXPECT_TRUE(bench.protocol.WriteTargetWord(6, 0x123456));
  EXPECT_EQ(bench.Word(T::CODE, 6), 0x123456u);

  ASSERT_TRUE(FindRegion(bench.ctx.selected.device, bench.ctx.selected.CurrentRegion, T::DATA));
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  bench.Word(T::DATA, 0) = 0x12ABCD;
  bench.ClearLog();
  EXPECT_EQ(bench.protocol.ReadTargetWord(0), 0xABCD);
  EXPECT_EQ(bench.Log(), (Lines{"a 7FF000", "r 3"}));
  EXPECT_EQ(bench.transport.received.back(), 0x12);
}

// Block writes: the words that go out, and the setup blocks that go before them.
constexpr const char* kBlockDevice = R"(CoreType=14
Region=CODE
Name="Code"
Address=0
Start=0
Size=6
BlockSize=4
Mask=0x3FFF
Region=DATA
Name="Data"
Address=0x2100
Start=0x2102
Size=6
BlockSize=4
Mask=0xFF
Region=CONFIG
Name="Configuration"
Address=0x2007
Start=0x2007
Size=2
Mask=0x3FFF
ConfigLoc=0
ConfigBase=0x3F72
ConfigMask=0x0FF0
ConfigLoc=1
ConfigBase=0x3FFC
ConfigMask=0x0003
)";

TEST(WriteTargetBlock, FillsPadsMergesAndPrecedesWithTheRightSetup) {
  Bench bench(kBlockDevice);
  MemoryImage& image = bench.ctx.selected.image;
  for (int32_t i = 0; i < 6; ++i) {
    image.WriteWord(i, 0x100 + i);
    image.WriteWord(0x2100 + i, 0x10 + i);
  }
  image.WriteWord(5, NoData);
  image.WriteWord(0x2007, 0x1234);
  image.WriteWord(0x2008, 0x0001);

  // The last code block runs past the region: Mask for the missing and the empty words, and a
  // setup with mask 0 first.
  ASSERT_TRUE(FindRegion(bench.ctx.selected.device, bench.ctx.selected.CurrentRegion, T::CODE));
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  bench.ClearLog();
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(0, 4));
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(4, 4));
  EXPECT_EQ(bench.Log(), (Lines{"a 0000", "w 0100 0101 0102 0103", "S CODE/0000", "a 0004",
                                "w 0104 3FFF 3FFF 3FFF"}));
  EXPECT_EQ(bench.Word(T::CODE, 4), 0x104u);

  // A region starting off the block grid: blocks on the grid, Mask only ahead of the region.
  ASSERT_TRUE(FindRegion(bench.ctx.selected.device, bench.ctx.selected.CurrentRegion, T::DATA));
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  bench.ClearLog();
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(0, 4));
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(4, 4));
  EXPECT_EQ(bench.Log(),
            (Lines{"a 2100", "w 00FF 00FF 0010 0011", "a 2104", "w 0012 0013 0014 0015"}));
  EXPECT_EQ(bench.Word(T::DATA, 0), 0x10u);
  EXPECT_EQ(bench.Word(T::DATA, 1), 0x11u);

  // One configuration word: its own mask in the setup, its fixed bits from ConfigBase.
  ASSERT_TRUE(FindRegion(bench.ctx.selected.device, bench.ctx.selected.CurrentRegion, T::CONFIG));
  bench.ClearLog();
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(0, 1));
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(1, 1));
  EXPECT_EQ(bench.Log(),
            (Lines{"S CONFIG/0FF0", "a 2007", "w 3232", "S CONFIG/0003", "a 2008", "w 3FFD"}));
}

TEST(WriteTargetBlock, ReportsNothingItselfWhenAWordDoesNotTake) {
  Bench bench(kBlockDevice);
  bench.ctx.selected.image.WriteWord(0, 0x0F0F);
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  bench.Word(T::CODE, 0) = 0x00F0;  // not erased: the firmware reports the word
  EXPECT_FALSE(bench.protocol.WriteTargetBlock(0, 4));
  // A block too big for the byte count is refused before anything goes out.
  bench.ClearLog();
  EXPECT_FALSE(bench.protocol.WriteTargetBlock(0, 128));
  EXPECT_TRUE(bench.Log().empty());
  EXPECT_TRUE(bench.host.messages.empty());
}

TEST(WriteTargetBlock, ThirtyTwoWideWordsAreOneCommandOf98Bytes) {
  Bench bench(kWideDevice);
  for (int32_t i = 0; i < 32; ++i) bench.ctx.selected.image.WriteWord(i, 0x10000 + i);
  ASSERT_TRUE(bench.protocol.SendSetup(-1));
  bench.ClearLog();
  EXPECT_TRUE(bench.protocol.WriteTargetBlock(0, 32));
  ASSERT_EQ(bench.transport.commands.size(), 2u);
  EXPECT_EQ(bench.transport.commands[1].size(), 98u);
  EXPECT_EQ(bench.transport.commands[1][1], 96);
  EXPECT_EQ(bench.Word(T::CODE, 31), 0x1001Fu);
}

TEST(Identification, VersionAndTypeDecideTheConnection) {
  const std::string invalid =
      "Orvane Programmer firmware invalid.\nSelect Options|Update Firmware.";
  const std::string notice =
      "A newer firmware version is available.\nTo update your programmer's firmware, select\n"
      "Options|More Options|Update Programmer Firmware.";
  struct Case {
    int version;
    int type;
    int productId;
    bool updateActive;
    bool identified;
    int programmerType;
    bool loaderMode;
    std::vector<ShownMessage> messages;
  };
  const std::vector<Case> cases = {
      {0x2F,
       240,
       0,
       false,
       false,
       240,
       false,
       {{MessageKind::Error, "Target version not supported."}}},
      {0x2F,
       239,
       0,
       false,
       false,
       239,
       false,
       {{MessageKind::Error, "Target version not supported."}}},
      {0x57, 240, 0, false, true, 240, false, {{MessageKind::Info, notice}}},
      {0x58, 240, 0, false, true, 240, false, {}},
      {0x58, 241, 1, false, true, 241, false, {}},
      {0x58, 241, 2, false, true, 242, false, {}},
      {0x57, 241, 0, true, true, 241, false, {}},  // no notice while the firmware is updated
      {0x58, 252, 0, false, false, 252, false, {{MessageKind::Error, invalid}}},
      {0x58, 253, 0, false, false, 253, false, {{MessageKind::Error, invalid}}},
      {0x58, 254, 0, false, false, 254, false, {{MessageKind::Error, invalid}}},
      {0x58, 254, 0, true, true, 254, true, {}},
      {0x42, 239, 0, false, true, 239, true, {}},
  };
  for (const Case& c : cases) {
    sim::SimSettings settings;
    settings.firmwareVersion = c.version;
    settings.programmerType = c.type;
    Bench bench(kMidrangeDevice, settings);
    bench.transport.productId = c.productId;
    bench.ctx.programmer.FirmwareUpdateActive = c.updateActive;
    bench.ctx.cancel = true;
    EXPECT_EQ(bench.protocol.IdentifyProgrammer(), c.identified) << c.version << " " << c.type;
    EXPECT_EQ(bench.ctx.programmer.FirmwareVersion, c.version);
    EXPECT_EQ(bench.ctx.programmer.ProgrammerType, c.programmerType);
    EXPECT_EQ(bench.ctx.programmer.LoaderMode, c.loaderMode);
    EXPECT_FALSE(bench.ctx.cancel);
    EXPECT_EQ(bench.host.messages, c.messages) << c.version << " " << c.type;
    EXPECT_EQ(bench.Log(), (Lines{"*", "a FF0000", "r 2"}));
  }
}

TEST(Identification, ConnectingEndsWithTheIdleSetupOfTheFirstRegion) {
  Bench bench(kMidrangeDevice);
  bench.ctx.selected.CurrentRegion = 3;
  EXPECT_TRUE(bench.engine.BeginCommand());
  EXPECT_EQ(bench.Log(), (Lines{"*", "a FF0000", "r 2", "I CODE"}));
  EXPECT_EQ(bench.ctx.selected.CurrentRegion, 0);
  EXPECT_FALSE(bench.sim.TargetPowered());

  // A programmer that never answers: the connection window was given up, nothing is shown.
  Bench silent(kMidrangeDevice);
  silent.transport.silentAfterCommands = 0;
  EXPECT_FALSE(silent.engine.BeginCommand());
  EXPECT_TRUE(silent.host.messages.empty());
}

TEST(Voltages, TheThreeBytesOfTheVoltageBlock) {
  sim::SimSettings settings;
  settings.volts = {208, 128, 129};
  Bench bench(kMidrangeDevice, settings);
  EXPECT_EQ(bench.protocol.ReadVoltages(), 208 + 128 * 256 + 129 * 65536);
  EXPECT_EQ(bench.Log(), (Lines{"a FFFF00", "r 3"}));

  bench.transport.silentAfterCommands = 2;  // the read goes unanswered
  EXPECT_EQ(bench.protocol.ReadVoltages(), -1);
  EXPECT_EQ(bench.host.Texts(MessageKind::Error), Lines{"Lost communication with programmer."});
}

TEST(Acknowledges, ABadOneIsReportedOnceAndAMissingByteAsLostCommunication) {
  sim::SimSettings settings;
  settings.badAck = "p";
  Bench bench(kMidrangeDevice, settings);
  EXPECT_FALSE(bench.protocol.SendSetup(-1));
  EXPECT_EQ(bench.host.Texts(MessageKind::Error), Lines{"Bad acknowledge from programmer."});

  Bench lost(kMidrangeDevice);
  lost.transport.silentAfterCommands = 1;
  EXPECT_FALSE(lost.protocol.SendSetup(-1));
  EXPECT_FALSE(lost.protocol.SendEnd());
  EXPECT_EQ(lost.host.Texts(MessageKind::Error), Lines{"Lost communication with programmer."});
}

}  // namespace
}  // namespace korvia::testing
