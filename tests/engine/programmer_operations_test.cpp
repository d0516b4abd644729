// The programmer operations over the in-process simulator: program, verify, read, blank check,
// target information, the device ID check and Cancel, with the commands they send.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_fixtures.h"
#include "tests/engine/family_devices.h"

namespace korvia::testing {
namespace {

using T = RegionType;

// The mid-range family device (algorithm 7), connected.
class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() : bench_(MidrangeDevice(7)) {}
  void Connect() {
    ASSERT_TRUE(bench_.engine.BeginCommand());
    bench_.ClearLog();
  }
  // Puts the same words into the image and the chip.
  void Both(T type, int32_t index, uint32_t value) {
    bench_.ctx.selected.image.WriteWord(RegionWordAddress(bench_.Record(type), index),
                                        static_cast<int32_t>(value));
    bench_.Word(type, index) = value;
  }
  void OnlyCode(ProgramOptions& options) {
    options.VerifyData = options.VerifyUserID = options.VerifyConfiguration = false;
    options.ReadData = options.ReadUserID = options.ReadConfiguration = false;
    options.ReadDeviceID = false;
  }
  Bench bench_;
};

TEST_F(OperationsTest, ProgramWritesEachSelectedRegionBlockByBlock) {
  MemoryImage& image = bench_.ctx.selected.image;
  for (int32_t i = 0; i < 12; ++i) image.WriteWord(i, 0x100 + i);  // one and a half blocks
  image.WriteWord(0x2100 + 3, 0x5A);
  image.WriteWord(0x2000, 0x0001);
  image.WriteWord(0x2001, 0x0002);
  image.WriteWord(0x2007, 0x1234);
  image.WriteWord(0x2008, 0x0001);
  Connect();

  EXPECT_TRUE(bench_.engine.ProgramDevice());
  const Lines code = {"S CODE", "a 0000", "w 0100 0101 0102 0103 0104 0105 0106 0107", "a 0008",
                      "w 0108 0109 010A 010B 3FFF 3FFF 3FFF 3FFF"};
  // The configuration words each get a setup with their own mask after the region's.
  const Lines rest = {"S DATA", "a 0003",        "w 005A",   "S UID",         "a 0000",
                      "w 0001", "w 0002",        "S CONFIG", "S CONFIG/0FFF", "a 0007",
                      "w 3234", "S CONFIG/0003", "a 0008",   "w 3FFD",        "I DID"};
  Lines expected = {"S DID", "a 0006", "r 2", "I DID"};
  expected.insert(expected.end(), code.begin(), code.end());
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(bench_.Log(), expected);
  EXPECT_EQ(bench_.host.captions,
            (Lines{"Orvane Programmer - Serial", "Korvia - Programming Code",
                   "Korvia - Programming EEPROM Data", "Korvia - Programming User ID",
                   "Korvia - Programming Configuration"}));
  EXPECT_FALSE(bench_.host.progressShown);
  EXPECT_EQ(bench_.Word(T::CODE, 11), 0x10Bu);
  EXPECT_EQ(bench_.Word(T::DATA, 3), 0x5Au);
  EXPECT_EQ(bench_.Word(T::CONFIG, 0), 0x3234u);
  EXPECT_EQ(bench_.Word(T::CONFIG, 1), 0x3FFDu);
  EXPECT_TRUE(bench_.host.messages.empty());
}

TEST_F(OperationsTest, ABlockThatDoesNotTakeIsReportedAtItsFirstWord) {
  for (int32_t i = 0; i < 16; ++i) bench_.ctx.selected.image.WriteWord(i, 0x100 + i);
  bench_.Word(T::CODE, 9) = 0;  // not erased
  Connect();
  EXPECT_FALSE(bench_.engine.ProgramDevice());
  EXPECT_EQ(bench_.host.Texts(MessageKind::Error), Lines{"Code programming error at 0008."});
  EXPECT_EQ(bench_.Log().back(), "x");
  EXPECT_FALSE(bench_.host.progressShown);
}

// Data EEPROM starting two words into the programmer's four-word block grid.
constexpr const char* kOffGridDevice = R"(CoreType=14
Region=DATA
Name="Data"
Address=0x2100
Start=0x2102
Size=8
BlockSize=4
Mask=0xFF
)";

TEST(OffGridRegion, EveryWordIsProgrammedOnTheBlockGrid) {
  Bench bench(kOffGridDevice);
  for (int32_t i = 0; i < 8; ++i) bench.ctx.selected.image.WriteWord(0x2100 + i, 0x10 + i);
  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.ClearLog();
  EXPECT_TRUE(bench.engine.ProgramDevice());
  EXPECT_EQ(bench.Log(),
            (Lines{"S DATA", "a 2100", "w 00FF 00FF 0010 0011", "a 2104", "w 0012 0013 0014 0015",
                   "a 2108", "w 0016 0017 00FF 00FF", "I DATA"}));
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(bench.Word(T::DATA, i), 0x10u + i) << i;
  EXPECT_TRUE(bench.engine.VerifyDevice());
  EXPECT_TRUE(bench.host.messages.empty());

  // A block whose own words are empty is still written when the words it carries ahead of its
  // index are not.
  Bench tail(kOffGridDevice);
  tail.ctx.selected.image.WriteWord(0x2100 + 7, 0x42);
  ASSERT_TRUE(tail.engine.BeginCommand());
  tail.ClearLog();
  EXPECT_TRUE(tail.engine.ProgramDevice());
  EXPECT_EQ(tail.Log(), (Lines{"S DATA", "a 2108", "w 00FF 0042 00FF 00FF", "I DATA"}));
}

TEST_F(OperationsTest, VerifySendsAnAddressOnlyAfterAGap) {
  OnlyCode(bench_.ctx.options);
  for (int32_t i = 0; i < 32; ++i) Both(T::CODE, i, 0x200 + i);
  Connect();
  EXPECT_TRUE(bench_.engine.VerifyDevice());
  EXPECT_EQ(bench_.Log(), (Lines{"S CODE", "a 0000", "r 32", "r 32", "I DID"}));

  bench_.ctx.selected.image.WriteWord(16, NoData);
  bench_.ctx.selected.image.WriteWord(17, NoData);
  bench_.ClearLog();
  EXPECT_TRUE(bench_.engine.VerifyDevice());
  EXPECT_EQ(bench_.Log(), (Lines{"S CODE", "a 0000", "r 32", "a 0012", "r 32", "I DID"}));
  EXPECT_TRUE(bench_.host.messages.empty());
}

TEST_F(OperationsTest, AVerifyDifferenceAsksWhetherToGoOn) {
  OnlyCode(bench_.ctx.options);
  bench_.ctx.options.VerifyConfiguration = true;
  for (int32_t i = 0; i < 64; ++i) Both(T::CODE, i, 0x200 + i);
  bench_.Word(T::CODE, 5) = 0x0123;
  bench_.ctx.selected.image.WriteWord(5, 0x0124);
  bench_.Word(T::CODE, 40) = 0;
  Both(T::CONFIG, 0, 0x3F72);
  bench_.Word(T::CONFIG, 0) = 0x0F72;  // differs only where ConfigMask does not look
  Both(T::CONFIG, 1, 0x3FFC);
  const std::string first = "Code verify error at 0005.\n0123 should be 0124.\nContinue verifying?";
  const std::string second =
      "Code verify error at 0028.\n0000 should be 0228.\nContinue verifying?";

  Connect();
  bench_.host.answers = {false};
  EXPECT_FALSE(bench_.engine.VerifyDevice());
  EXPECT_EQ(bench_.host.Texts(MessageKind::Question), Lines{first});
  EXPECT_EQ(bench_.Log().back(), "x");
  EXPECT_FALSE(bench_.host.progressShown);

  Connect();
  bench_.host.messages.clear();
  bench_.host.answers = {true, true};
  EXPECT_TRUE(bench_.engine.VerifyDevice());
  EXPECT_EQ(bench_.host.Texts(MessageKind::Question), (Lines{first, second}));
  EXPECT_EQ(bench_.Log().back(), "I DID");
}

TEST_F(OperationsTest, ReadFillsTheImageSixteenWordsAtATime) {
  for (sim::ChipRegion& region : bench_.chip.Regions()) {
    if (region.record.Type == T::DID) continue;
    for (std::size_t i = 0; i < region.words.size(); ++i) {
      region.words[i] = static_cast<uint32_t>(0x20 + i) & static_cast<uint32_t>(region.record.Mask);
    }
  }
  Connect();
  EXPECT_TRUE(bench_.engine.ReadDevice());
  EXPECT_EQ(bench_.Log(), (Lines{"S CODE", "a 0000", "r 32", "r 32", "r 32", "r 32", "S DATA",
                                 "a 0000", "r 32", "S UID", "a 0000", "r 8", "S CONFIG", "a 0007",
                                 "r 4", "S DID", "a 0006", "r 2", "I DID"}));
  const MemoryImage& image = bench_.ctx.selected.image;
  EXPECT_EQ(image.ReadWord(63), 0x20 + 63);
  EXPECT_EQ(image.ReadWord(0x2100 + 15), 0x20 + 15);
  EXPECT_EQ(image.ReadWord(0x2003), 0x23);
  EXPECT_EQ(image.ReadWord(0x2008), 0x21);
  EXPECT_EQ(image.ReadWord(0x2006), 0x1060);
}

TEST(WideRead, ThreeByteWordsReachTheImage) {
  Bench bench(DsPic30Device(30));
  bench.ctx.options.ReadCalibration = bench.ctx.options.ReadData = false;
  bench.ctx.options.ReadConfiguration = bench.ctx.options.ReadDeviceID = false;
  bench.Word(T::CODE, 127) = 0xABCDEF;
  ASSERT_TRUE(bench.engine.BeginCommand());
  EXPECT_TRUE(bench.engine.ReadDevice());
  EXPECT_EQ(bench.ctx.selected.image.ReadWord(127), 0xABCDEF);
  EXPECT_EQ(bench.ctx.selected.image.ReadWord(0), 0xFFFFFF);
}

// A code region of 300 words: blank checks of 128, 128 and 44 words.
std::string RunDevice(int coreType) {
  return "CoreType=" + std::to_string(coreType) + R"(
Region=CODE
Name="Code"
Address=0
Start=0
Size=300
Mask=0x3FFF
)";
}

TEST(BlankCheck, RunsOf128WordsAndTheFirstWordThatIsNotBlank) {
  struct Case {
    int coreType;
    const char* message;  // word 5 of the second run, as the user sees its address
  };
  for (const Case& c :
       {Case{14, "Code not blank at 0085 = 1234."}, Case{18, "Code not blank at 010A = 1234."}}) {
    Bench bench(RunDevice(c.coreType));
    ASSERT_TRUE(bench.engine.BeginCommand());
    bench.ClearLog();
    EXPECT_TRUE(bench.engine.BlankCheckDevice(true));
    EXPECT_EQ(bench.Log(),
              (Lines{"S CODE", "a 0000", "b 128", "a 0080", "b 128", "a 0100", "b 44", "I CODE"}));

    bench.Word(T::CODE, 133) = 0x1234;
    bench.Word(T::CODE, 250) = 0x0000;
    bench.ClearLog();
    EXPECT_FALSE(bench.engine.BlankCheckDevice(true));
    EXPECT_EQ(bench.host.Texts(MessageKind::Error), Lines{c.message});
    EXPECT_EQ(bench.Log(), (Lines{"S CODE", "a 0000", "b 128", "a 0080", "b 128", "r 2", "x"}));

    // Before programming it fails quietly and leaves the programmer idle, not ended.
    bench.host.messages.clear();
    bench.ClearLog();
    EXPECT_FALSE(bench.engine.BlankCheckDevice(false));
    EXPECT_TRUE(bench.host.messages.empty());
    EXPECT_EQ(bench.Log(), (Lines{"S CODE", "a 0000", "b 128", "a 0080", "b 128", "I CODE"}));
    EXPECT_FALSE(bench.host.progressShown);
  }
}

TEST_F(OperationsTest, TheConfigurationIsBlankAtItsBaseValue) {
  ProgramOptions& options = bench_.ctx.options;
  options.BlankCheckCode = false;
  options.BlankCheckConfiguration = true;
  bench_.Word(T::CONFIG, 0) = 0x3F72;
  bench_.Word(T::CONFIG, 1) = 0x3FFC;
  Connect();
  EXPECT_TRUE(bench_.engine.BlankCheckDevice(true));
  EXPECT_EQ(bench_.Log(), (Lines{"S CONFIG", "a 0007", "r 2", "r 2", "I DID"}));

  bench_.Word(T::CONFIG, 1) = 0x3FFF;  // the erased word is not the base value
  EXPECT_FALSE(bench_.engine.BlankCheckDevice(true));
  EXPECT_EQ(bench_.host.Texts(MessageKind::Error),
            Lines{"Configuration not blank at 0001 = 3FFF."});
}

TEST(TargetInfo, NamesTheProgrammerTheFirmwareAndTheTarget) {
  struct Case {
    int type;
    int productId;
    bool withDeviceId;
    uint32_t chipId;
    std::string text;
  };
  const Case cases[] = {
      {240, 0, true, 0x1067,
       "Orvane Serial Programmer\n\nFirmware version is 5.8.\n\nTarget Device ID is 1067.\n\n"
       "Target device matches selected device."},
      {241, 1, true, 0x2000,
       "Orvane USB Programmer\n\nFirmware version is 5.8.\n\nTarget Device ID is 2000.\n\n"
       "Target device does not match selected device."},
      {241, 2, false, 0,
       "Orvane R7 Programmer\n\nFirmware version is 5.8.\n\nTarget device has no Device ID."},
  };
  for (const Case& c : cases) {
    std::string device = MidrangeDevice(7);
    if (!c.withDeviceId)
      device.erase(device.find("Region=DID"),
                   device.find("ConfigLoc=0") - device.find("Region=DID"));
    sim::SimSettings settings;
    settings.programmerType = c.type;
    Bench bench(device, settings);
    bench.transport.productId = c.productId;
    if (c.withDeviceId) bench.Word(T::DID, 0) = c.chipId;
    ASSERT_TRUE(bench.engine.BeginCommand());
    bench.ClearLog();
    EXPECT_TRUE(bench.engine.ShowTargetInfo());
    EXPECT_EQ(bench.host.Texts(MessageKind::Info), Lines{c.text});
    EXPECT_EQ(bench.Log(), c.withDeviceId ? (Lines{"S DID", "a 0006", "r 2", "x"}) : Lines{"x"});
    EXPECT_TRUE(bench.host.captions.empty());  // no progress window for this one
  }
}

TEST_F(OperationsTest, ProgramAndEraseStopAtAForeignDevice) {
  bench_.Word(T::DID, 0) = 0x2040;
  Both(T::CODE, 0, 0x0100);
  const Lines check = {"S DID", "a 0006", "r 2", "I DID", "x"};
  Connect();
  EXPECT_FALSE(bench_.engine.ProgramDevice());
  EXPECT_EQ(bench_.Log(), check);
  Connect();
  EXPECT_FALSE(bench_.engine.EraseDevice(true));
  EXPECT_EQ(bench_.Log(), check);
  EXPECT_EQ(bench_.host.Texts(MessageKind::Error),
            (Lines{"Target Device does not match selected device.",
                   "Target Device does not match selected device."}));
  EXPECT_TRUE(bench_.host.captions.empty());

  // Verify does not look; nor does anything with the check turned off.
  OnlyCode(bench_.ctx.options);
  Connect();
  EXPECT_TRUE(bench_.engine.VerifyDevice());
  EXPECT_EQ(bench_.Log().front(), "S CODE");
  bench_.ctx.options.VerifyDeviceID = false;
  Connect();
  EXPECT_TRUE(bench_.engine.ProgramDevice());
  EXPECT_EQ(bench_.Log().front(), "S CODE");
}

TEST_F(OperationsTest, ReadTargetDeviceIdGivesTheWordOrMinusOne) {
  Connect();
  EXPECT_EQ(bench_.engine.ReadTargetDeviceID(), 0x1060);
  EXPECT_EQ(bench_.Log(), (Lines{"S DID", "a 0006", "r 2", "x"}));

  Connect();
  bench_.transport.silentAfterCommands = static_cast<int>(bench_.transport.commands.size()) + 3;
  EXPECT_EQ(bench_.engine.ReadTargetDeviceID(), -1);

  Bench noId(BaselineDevice(10));
  EXPECT_EQ(noId.engine.ReadTargetDeviceID(), 0);
  EXPECT_TRUE(noId.Log().empty());
}

// Cancel is seen between blocks: the programmer is left idle and the user told, once.
TEST_F(OperationsTest, CancelBetweenBlocksLeavesTheProgrammerIdle) {
  OnlyCode(bench_.ctx.options);
  bench_.host.onEvents = [this](int processed) {
    if (processed == 2) bench_.ctx.cancel = true;
  };
  Connect();
  bench_.host.processed = 0;
  EXPECT_FALSE(bench_.engine.ReadDevice());
  EXPECT_EQ(bench_.Log(), (Lines{"S CODE", "a 0000", "r 32", "r 32", "I CODE"}));
  EXPECT_EQ(bench_.host.messages,
            (std::vector<ShownMessage>{{MessageKind::Info, "Operation cancelled."}}));
  EXPECT_FALSE(bench_.host.progressShown);
}

TEST(EraseCancel, StopsTheRowsWithoutReportingAFailure) {
  Bench bench(Pic18Device(4));
  for (uint32_t& word : bench.Region(T::CODE).words) word = 0;
  bench.ctx.options.VerifyDeviceID = false;
  bench.host.onEvents = [&bench](int processed) {
    if (processed == 2) bench.ctx.cancel = true;
  };
  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.ClearLog();
  bench.host.processed = 0;
  EXPECT_FALSE(bench.engine.EraseDevice(true));
  EXPECT_EQ(bench.Log(), (Lines{"S CODE", "a 0000", "e", "a 0020", "e", "I CODE"}));
  EXPECT_EQ(bench.host.messages,
            (std::vector<ShownMessage>{{MessageKind::Info, "Operation cancelled."}}));
  EXPECT_EQ(bench.Word(T::CODE, 0x3F), 0xFFFFu);
  EXPECT_EQ(bench.Word(T::CODE, 0x40), 0u);
  EXPECT_EQ(bench.host.captions, (Lines{"Korvia - Erasing", "Korvia - Erasing Code"}));
}

TEST_F(OperationsTest, ALostProgrammerIsReportedOnceAndTheCommandEnded) {
  OnlyCode(bench_.ctx.options);
  Connect();
  bench_.transport.silentAfterCommands = static_cast<int>(bench_.transport.commands.size()) + 4;
  EXPECT_FALSE(bench_.engine.ReadDevice());
  EXPECT_EQ(bench_.host.Texts(MessageKind::Error), Lines{"Lost communication with programmer."});
  EXPECT_EQ(bench_.Log(), (Lines{"S CODE", "a 0000", "r 32", "x"}));
  EXPECT_FALSE(bench_.host.progressShown);
}

}  // namespace
}  // namespace korvia::testing
