#include "sim/programmer_sim.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "tests/sim/sim_fixtures.h"

namespace korvia::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using korvia::testing::kMidrangeDevice;
using korvia::testing::kWideDevice;
using korvia::testing::ParseDevice;

// A simulator on a fresh chip, with helpers that speak the commands.
class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(const char* device = kMidrangeDevice, SimSettings settings = {})
      : chip_(ParseDevice(device)), sim_(chip_, settings) {}

  Bytes Send(const Bytes& bytes) {
    Bytes reply;
    sim_.Receive(bytes, reply);
    return reply;
  }
  Bytes Address(uint32_t address) {
    return Send({'a', static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address >> 16)});
  }
  // The setup block for a region type of this chip, then 'p'; returns the two acknowledges.
  Bytes SetupCommand(RegionType type, bool idle = false, uint8_t coreType = 14,
                     uint8_t algorithm = 1, uint8_t options = 0) {
    Bytes reply = Address(kSetupBlock);
    Bytes block{'w',
                16,
                0xFF,
                0x3F,
                0,
                0,
                0,
                0,
                static_cast<uint8_t>(idle ? 0x80 : 0x00),
                coreType,
                static_cast<uint8_t>(type),
                algorithm,
                4,
                0,
                0,
                options,
                208,
                194};
    const Bytes written = Send(block);
    reply.insert(reply.end(), written.begin(), written.end());
    const Bytes started = Send({'p', 0x0A});
    reply.insert(reply.end(), started.begin(), started.end());
    return reply;
  }
  uint32_t Word(RegionType type, int32_t index) {
    return chip_.OfType(type)->words[static_cast<std::size_t>(index)];
  }
  void Put(RegionType type, int32_t index, uint32_t value) {
    chip_.OfType(type)->words[static_cast<std::size_t>(index)] = value;
  }

  SimChip chip_;
  ProgrammerSimulator sim_;
};

TEST_F(SimTest, AnswersAttentionAndIdentifiesItself) {
  EXPECT_EQ(Send({'*'}), Bytes{'n'});
  EXPECT_EQ(Address(kIdentificationBlock), Bytes{0});
  EXPECT_EQ(Send({'r', 2}), (Bytes{0x58, 240}));
}

TEST_F(SimTest, WritesAndReadsWordsAtTheAdvancingAddressPointer) {
  ASSERT_EQ(SetupCommand(RegionType::CODE), (Bytes{0, 0, 0}));
  EXPECT_TRUE(sim_.TargetPowered());
  EXPECT_EQ(sim_.Setup()[kSetupCoreType], 14);

  EXPECT_EQ(Address(0x10), Bytes{0});
  EXPECT_EQ(Send({'w', 2, 0x34, 0x12}), Bytes{0});
  EXPECT_EQ(Send({'w', 4, 0x78, 0x16, 0xFF, 0x3F}), Bytes{0});  // words 0x11 and 0x12
  EXPECT_EQ(sim_.AddressPointer(), 0x13);
  EXPECT_EQ(Word(RegionType::CODE, 0x10), 0x1234u);
  EXPECT_EQ(Word(RegionType::CODE, 0x11), 0x1678u);

  EXPECT_EQ(Address(0x10), Bytes{0});
  EXPECT_EQ(Send({'r', 6}), (Bytes{0x34, 0x12, 0x78, 0x16, 0xFF, 0x3F}));
  EXPECT_EQ(sim_.AddressPointer(), 0x13);
}

TEST_F(SimTest, ProgrammingClearsFlashBitsOnlyAndReportsAWordThatDidNotTake) {
  SetupCommand(RegionType::CODE);
  Address(0x20);
  EXPECT_EQ(Send({'w', 2, 0x0F, 0x00}), Bytes{0});
  Address(0x20);
  EXPECT_EQ(Send({'w', 2, 0xF0, 0x00}), Bytes{1});  // needs an erase first
  EXPECT_EQ(Word(RegionType::CODE, 0x20), 0x0000u);

  // Data EEPROM takes a new value without an erase.
  SetupCommand(RegionType::DATA);
  Address(0x2100);
  EXPECT_EQ(Send({'w', 2, 0x0F, 0x00}), Bytes{0});
  Address(0x2100);
  EXPECT_EQ(Send({'w', 2, 0xF0, 0x00}), Bytes{0});
  EXPECT_EQ(Word(RegionType::DATA, 0), 0xF0u);
}

TEST_F(SimTest, AnIdleSetupPowersTheTargetDown) {
  SetupCommand(RegionType::CODE, /*idle=*/true);
  EXPECT_FALSE(sim_.TargetPowered());
  Address(0x10);
  EXPECT_EQ(Send({'w', 2, 0x00, 0x00}), Bytes{1});
  Address(0x2006);
  EXPECT_EQ(Send({'r', 2}), (Bytes{0, 0}));
  EXPECT_EQ(Word(RegionType::CODE, 0x10), 0x3FFFu);

  SetupCommand(RegionType::DID);
  Address(0x2006);
  EXPECT_EQ(Send({'r', 2}), (Bytes{0x60, 0x05}));
  EXPECT_EQ(Send({'x'}), Bytes{0});
  EXPECT_FALSE(sim_.TargetPowered());
}

TEST_F(SimTest, BlankCheckNamesTheFirstWrittenWordAndLeavesThePointerOnIt) {
  SetupCommand(RegionType::CODE);
  Address(0x80);
  EXPECT_EQ(Send({'b', 128}), Bytes{0});
  EXPECT_EQ(sim_.AddressPointer(), 0x100);

  Address(0x85);
  Send({'w', 2, 0x00, 0x01});
  Address(0x80);
  EXPECT_EQ(Send({'b', 128}), Bytes{6});
  EXPECT_EQ(sim_.AddressPointer(), 0x85);
  EXPECT_EQ(Send({'r', 2}), (Bytes{0x00, 0x01}));
}

TEST_F(SimTest, AnAddressedEraseTakesTheRowThereAndMovesThePointerOn) {
  for (int32_t index : {0x00, 0x1F, 0x20, 0x3F, 0x40}) Put(RegionType::CODE, index, 0);
  Put(RegionType::UID, 0, 0);
  Put(RegionType::UID, 3, 0);

  // Algorithm 4 erases rows: the 32-word row around word 0x25, on the chip's row boundaries.
  SetupCommand(RegionType::CODE, false, 14, 4);
  Address(0x25);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{0});
  EXPECT_EQ(sim_.AddressPointer(), 0x26);
  EXPECT_EQ(Word(RegionType::CODE, 0x1F), 0u);
  EXPECT_EQ(Word(RegionType::CODE, 0x20), 0x3FFFu);
  EXPECT_EQ(Word(RegionType::CODE, 0x3F), 0x3FFFu);
  EXPECT_EQ(Word(RegionType::CODE, 0x40), 0u);

  // The user ID words are one row, whatever the erase block size says.
  SetupCommand(RegionType::UID, false, 14, 4);
  Address(0x2000);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{0});
  EXPECT_EQ(Word(RegionType::UID, 3), 0x3FFFu);

  // An address outside the setup's region names nothing to erase.
  SetupCommand(RegionType::CODE, false, 14, 4);
  Address(0x2100);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{1});
}

TEST_F(SimTest, ABulkEraseTakesWhatTheFamilyErasesFromTheSetupsRegion) {
  auto fill = [this] {
    Put(RegionType::CODE, 0x40, 0);
    Put(RegionType::CALIB, 0, 0x3455);
    Put(RegionType::DATA, 0, 0x12);
    Put(RegionType::UID, 0, 0x1111);
    Put(RegionType::CONFIG, 0, 0x0005);
  };
  fill();
  // Algorithm 1 from the code: program memory, the calibration word at its end included.
  SetupCommand(RegionType::CODE);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{0});
  EXPECT_EQ(Word(RegionType::CODE, 0x40), 0x3FFFu);
  EXPECT_EQ(Word(RegionType::CALIB, 0), 0x3FFFu);
  EXPECT_EQ(Word(RegionType::DATA, 0), 0x12u);
  EXPECT_EQ(Word(RegionType::CONFIG, 0), 0x0005u);
  EXPECT_EQ(sim_.AddressPointer(), kSetupBlock + kSetupSize);  // a bulk leaves it alone

  // From the configuration word: the chip, the device ID excepted.
  fill();
  SetupCommand(RegionType::CONFIG);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{0});
  for (RegionType type :
       {RegionType::CODE, RegionType::CALIB, RegionType::UID, RegionType::CONFIG}) {
    EXPECT_EQ(Word(type, type == RegionType::CODE ? 0x40 : 0), 0x3FFFu);
  }
  EXPECT_EQ(Word(RegionType::DATA, 0), 0xFFu);
  EXPECT_EQ(Word(RegionType::DID, 0), 0x0560u & 0x3FE0u);

  // Algorithm 16 keeps the user IDs out of its chip erase; algorithm 17 erases the
  // configuration words alone.
  fill();
  SetupCommand(RegionType::CONFIG, false, 18, 16);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{0});
  EXPECT_EQ(Word(RegionType::UID, 0), 0x1111u);
  EXPECT_EQ(Word(RegionType::DATA, 0), 0xFFu);
  fill();
  SetupCommand(RegionType::CONFIG, false, 18, 17);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{0});
  EXPECT_EQ(Word(RegionType::CONFIG, 0), 0x3FFFu);
  EXPECT_EQ(Word(RegionType::CODE, 0x40), 0u);
}

TEST_F(SimTest, EraseRefusalsByFamilyVoltageAndAddress) {
  struct Case {
    const char* what;
    RegionType region;
    uint8_t core;
    uint8_t algorithm;
    uint8_t options;
    std::optional<uint32_t> address;  // sent after the setup
    uint8_t ack;
  };
  const Case cases[] = {
      {"row family, low voltage, bulk", RegionType::CODE, 14, 4, 0x02, std::nullopt, 1},
      {"row family, low voltage, row", RegionType::CODE, 14, 4, 0x02, 0x20, 0},
      {"row family, bulk at full voltage", RegionType::DATA, 14, 4, 0x00, std::nullopt, 0},
      {"16F72X user IDs at low voltage", RegionType::CONFIG, 14, 14, 0x02, std::nullopt, 0},
      {"no low-voltage form: bit ignored", RegionType::CODE, 14, 7, 0x02, std::nullopt, 0},
      {"Program Fast changes nothing", RegionType::CODE, 14, 4, 0x01, std::nullopt, 0},
      {"baseline user IDs need an address", RegionType::UID, 12, 2, 0, std::nullopt, 1},
      {"baseline user IDs at an address", RegionType::UID, 12, 2, 0, 0x2000, 0},
      {"mid-range user IDs need none", RegionType::UID, 14, 2, 0, std::nullopt, 0},
      {"baseline data needs an address", RegionType::DATA, 12, 15, 0, std::nullopt, 1},
      {"baseline data at an address", RegionType::DATA, 12, 15, 0, 0x2100, 0},
      {"no electrical erase", RegionType::CODE, 17, 0, 0, std::nullopt, 1},
      {"no such algorithm", RegionType::CODE, 14, 18, 0, std::nullopt, 1},
      {"device ID", RegionType::DID, 14, 1, 0, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SetupCommand(c.region, false, c.core, c.algorithm, c.options);
    if (c.address) Address(*c.address);
    EXPECT_EQ(Send({'e', 0x0A}), Bytes{c.ack}) << c.what;
  }
  // Nothing erases an unpowered target.
  SetupCommand(RegionType::CODE, /*idle=*/true);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{1});
}

TEST_F(SimTest, MalformedCommandsAreRefused) {
  EXPECT_EQ(Send({'p', 0x0A}), Bytes{1});  // no setup yet
  SetupCommand(RegionType::CODE);
  EXPECT_EQ(Send({'e', 0x0D}), Bytes{1});
  EXPECT_EQ(Send({'l', 0x0A}), Bytes{1});  // no firmware chip to hand over to
  EXPECT_FALSE(sim_.InLoader());
  Address(0x10);
  EXPECT_EQ(Send({'w', 3, 1, 2, 3}), Bytes{1});  // not whole 2-byte words
}

TEST_F(SimTest, BytesOutsideCommandsAreSkippedAndCommandsMaySplitAnywhere) {
  EXPECT_EQ(Send({0x00, 0x0A, 'Z'}), Bytes{});
  EXPECT_EQ(Send({'a', 0x00}), Bytes{});
  EXPECT_EQ(Send({0x00, 0xFF, 'r'}), Bytes{0});
  EXPECT_EQ(Send({0x02}), (Bytes{0x58, 240}));
  EXPECT_EQ(sim_.Stats().ignored, 3u);
  EXPECT_EQ(sim_.Stats().commands.at('a'), 1u);
  EXPECT_EQ(sim_.Stats().received, 9u);
  EXPECT_EQ(sim_.Stats().sent, 3u);
}

TEST_F(SimTest, ReadsTheVoltageBlock) {
  ProgrammerSimulator sim(chip_, SimSettings{kUsbProgrammer, 0x58, 0, {208, 128, 129}, ""});
  Bytes reply;
  sim.Receive(Bytes{'a', 0x00, 0xFF, 0xFF, 'r', 3}, reply);
  EXPECT_EQ(reply, (Bytes{0, 208, 128, 129}));
  EXPECT_EQ(NominalVolts(chip_.Device()), (std::array<uint8_t, 3>{208, 255, 255}));
}

TEST(SimBadAck, SpoilsOnlyTheNamedCommands) {
  SimChip chip(ParseDevice(kMidrangeDevice));
  SimSettings settings;
  settings.badAck = "a";
  ProgrammerSimulator sim(chip, settings);
  Bytes reply;
  sim.Receive(Bytes{'a', 0x00, 0x00, 0xFF, 'r', 2, 'x'}, reply);
  EXPECT_EQ(reply, (Bytes{1, 0x58, 240, 0}));
}

class WideSimTest : public SimTest {
 protected:
  WideSimTest() : SimTest(kWideDevice) {}
};

TEST_F(WideSimTest, MovesThreeByteWordsLowByteFirst) {
  SetupCommand(RegionType::CODE, false, 24);
  Address(0x100);
  EXPECT_EQ(Send({'w', 6, 0x56, 0x34, 0x12, 0xAB, 0x00, 0x00}), Bytes{0});
  EXPECT_EQ(Word(RegionType::CODE, 0x100), 0x123456u);
  Address(0x100);
  EXPECT_EQ(Send({'r', 9}), (Bytes{0x56, 0x34, 0x12, 0xAB, 0x00, 0x00, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(sim_.AddressPointer(), 0x103);
}

class LoaderSimTest : public SimTest {
 protected:
  LoaderSimTest() : SimTest(kMidrangeDevice, SimSettings{254, 0x42, 0x0300, {}, ""}) {}
};

TEST_F(LoaderSimTest, IdentifiesAsALoaderAndWritesByImageAddress) {
  EXPECT_TRUE(sim_.InLoader());
  EXPECT_EQ(Send({'*'}), Bytes{'n'});
  Address(kIdentificationBlock);
  EXPECT_EQ(Send({'r', 4}), (Bytes{0x42, 254, 0x03, 0x00}));

  Address(0x2101);  // data word 1 by its image address
  EXPECT_EQ(Send({'w', 2, 0x5A, 0x00}), Bytes{0});
  EXPECT_EQ(Word(RegionType::DATA, 1), 0x5Au);
  Address(0x2006);
  EXPECT_EQ(Send({'r', 2}), (Bytes{0x60, 0x05}));

  // Code from LoaderEnd (LoaderStart for this loader) on is the loader's own.
  Address(0x02FF);
  EXPECT_EQ(Send({'w', 2, 0x00, 0x00}), Bytes{0});
  EXPECT_EQ(Send({'w', 2, 0x00, 0x00}), Bytes{1});
  Address(0x0300);
  EXPECT_EQ(Send({'e', 0x0A}), Bytes{1});

  // The first block's copy (reset vector and status word) at 0x8000.
  Address(0x8003);
  EXPECT_EQ(Send({'w', 2, 0x55, 0x00}), Bytes{0});
  Address(0x8003);
  EXPECT_EQ(Send({'r', 2}), (Bytes{0x55, 0x00}));

  EXPECT_EQ(Send({'g'}), Bytes{});
  EXPECT_TRUE(sim_.InLoader());
}

TEST(SimEnterLoader, HandsTheProgrammersOwnChipToItsLoaderUntilRun) {
  SimChip target(ParseDevice(kMidrangeDevice));
  SimChip own(ParseDevice(korvia::testing::kByteDataDevice));
  SimSettings settings;
  settings.loaderStart = 0x80;  // the loader's own code, from word 0x80 on
  ProgrammerSimulator sim(target, settings, &own);
  Bytes reply;
  sim.Receive(Bytes{'l', 0x0A}, reply);
  EXPECT_EQ(reply, Bytes{0});
  EXPECT_TRUE(sim.InLoader());
  EXPECT_EQ(sim.LoaderType(), 254);

  reply.clear();
  sim.Receive(Bytes{'a', 0x10, 0x00, 0x00, 'w', 2, 0x34, 0x12}, reply);
  EXPECT_EQ(reply, (Bytes{0, 0}));
  EXPECT_EQ(own.OfType(RegionType::CODE)->words[0x10], 0x1234u);
  EXPECT_EQ(target.OfType(RegionType::CODE)->words[0x10], 0x3FFFu);
  reply.clear();
  sim.Receive(Bytes{'a', 0x80, 0x00, 0x00, 'w', 2, 0x00, 0x00}, reply);
  EXPECT_EQ(reply, (Bytes{0, 1}));

  reply.clear();
  sim.Receive(Bytes{'g', 'a', 0x00, 0x00, 0xFF, 'r', 2}, reply);
  EXPECT_FALSE(sim.InLoader());
  EXPECT_EQ(reply, (Bytes{0, 0x58, 240}));
}

}  // namespace
}  // namespace korvia::sim
