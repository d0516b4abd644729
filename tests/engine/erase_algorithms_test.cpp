// Every erase algorithm of the programmer engine, run through EraseDevice against the simulated
// chip of its family: which words end blank, which survive, where the configuration ends, and,
// where the algorithm fixes them, the commands on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "tests/engine/engine_fixtures.h"
#include "tests/engine/family_devices.h"

namespace korvia::testing {
namespace {

using T = RegionType;

void ProgramChip(Bench& bench) {
  for (sim::ChipRegion& region : bench.chip.Regions()) {
    if (region.record.Type == T::DID) continue;
    for (std::size_t i = 0; i < region.words.size(); ++i) {
      region.words[i] = ProgrammedWord(region.record.Type, static_cast<int32_t>(i),
                                       static_cast<uint32_t>(region.record.Mask));
    }
  }
}

// The erase's own commands: without the device ID check before it and the idle setup after it.
Lines EraseCommands(Lines log) {
  if (!log.empty() && log.front() == "S DID") {
    const auto idle = std::find(log.begin(), log.end(), "I DID");
    if (idle != log.end()) log.erase(log.begin(), idle + 1);
  }
  if (!log.empty() && log.back().rfind("I ", 0) == 0) log.pop_back();
  return log;
}

// Checks one region against its expected state:
//   b  every word erased (the region's Mask)
//   k  every word as programmed
//   B  every configuration word at its ConfigBase
//   u  word 0 as programmed (the backup calibration word), the others erased
//   r  the configuration word as programmed; m  the same with its ConfigMask bits set
void ExpectRegion(Bench& bench, T type, char state) {
  const sim::ChipRegion& region = bench.Region(type);
  const auto mask = static_cast<uint32_t>(region.record.Mask);
  for (std::size_t i = 0; i < region.words.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    const uint32_t programmed = ProgrammedWord(type, index, mask);
    const ConfigWord& config = bench.ctx.selected.device.ConfigWordAt(index);
    uint32_t expected = mask;
    switch (state) {
      case 'b':
        break;
      case 'k':
        expected = programmed;
        break;
      case 'B':
        expected = static_cast<uint32_t>(config.ConfigBase) & mask;
        break;
      case 'u':
        expected = i == 0 ? programmed : mask;
        break;
      case 'r':
        expected = programmed;
        break;
      case 'm':
        expected = (programmed | static_cast<uint32_t>(config.ConfigMask)) & mask;
        break;
      default:
        ADD_FAILURE() << "unknown state " << state;
    }
    EXPECT_EQ(region.words[i], expected)
        << RegionTypeName(type) << " word " << i << " should be '" << state << "'";
  }
}

T RegionOfLetter(char letter) {
  switch (letter) {
    case 'C':
      return T::CODE;
    case 'K':
      return T::CALIB;
    case 'D':
      return T::DATA;
    case 'U':
      return T::UID;
    default:
      return T::CONFIG;
  }
}

struct EraseCase {
  int algorithm;
  const char* selection;  // Erase options on: C code, K calibration, D data, U user ID, F config
  bool lowVoltage;
  const char* expect;  // "C:b D:k ..." per region, states as ExpectRegion reads them
  std::optional<Lines> commands = std::nullopt;
  std::string (*device)(int) = FamilyDevice;
};

void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << "algorithm " << c.algorithm << ", erase \"" << c.selection << "\""
      << (c.lowVoltage ? ", low voltage" : "") << ", expect " << c.expect;
}

std::string CaseName(const ::testing::TestParamInfo<EraseCase>& info) {
  const EraseCase& c = info.param;
  std::string name = "A" + std::to_string(c.algorithm) + "_" +
                     (*c.selection != 0 ? std::string(c.selection) : std::string("none"));
  if (c.lowVoltage) name += "_LV";
  if (c.device == BaselineDevice && c.algorithm != 10 && c.algorithm != 15) name += "_core12";
  return name;
}

Lines Repeat(const std::string& line, int times) {
  return Lines(static_cast<std::size_t>(times), line);
}
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Restoring the configuration words of the PIC18 and dsPIC30F fixtures.
const Lines kRestore18 = {"S CONFIG/CF3F", "a 180000",      "w 0700",   "S CONFIG/1F1F", "a 180001",
                          "w 1F1F",        "S CONFIG/0183", "a 180002", "w 0183"};
const Lines kRestore30 = {
    "S CONFIG/C30F", "a 7C0000", "w C30F", "S CONFIG/803F", "a 7C0001", "w 803F",
    "S CONFIG/87B3", "a 7C0002", "w 87B3", "S CONFIG/0000", "a 7C0003", "w 0000",
    "S CONFIG/0000", "a 7C0004", "w 0000", "S CONFIG/0003", "a 7C0005", "w 0003"};
const Lines kMidRows = {"S CODE", "a 0000", "e", "a 0010", "e", "a 0020", "e", "a 0030", "e"};
const Lines kPic18Rows = {"S CODE", "a 0000", "e", "a 0020", "e", "a 0040", "e", "a 0060", "e"};
const Lines kKeepCalib = {"S CALIB", "a 003F", "r 2"};
const Lines kPutBackCalib = {"S CALIB", "a 003F", "w 0C34"};

const EraseCase kCases[] = {
    // 1, 7: a bulk with the first of configuration, user ID, code selected, then the data.
    {1, "CDF", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e", "S DATA", "e"}},
    {1, "DU", false, "C:b D:b U:b F:b", Lines{"S UID", "e", "S DATA", "e"}},
    {1, "C", false, "C:b D:k U:k F:k", Lines{"S CODE", "e"}},
    {1, "D", false, "C:k D:b U:k F:k", Lines{"S DATA", "e"}},
    {7, "CF", true, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    // 2, 12: user ID before configuration before code; no data step.
    {2, "CDF", false, "C:b D:b U:k F:b", Lines{"S CONFIG", "e"}},
    {2, "U", false, "C:b D:b U:b F:b", Lines{"S UID", "e"}},
    {2, "C", false, "C:b D:k U:k F:k", Lines{"S CODE", "e"}},
    {2, "D", false, "C:k D:k U:k F:k", Lines{}},
    {2, "U", false, "C:b K:b D:b U:b F:b", Lines{"S UID", "a 0040", "e"}, BaselineDevice},
    {12, "CDF", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    {12, "C", false, "C:b D:b U:b F:b", Lines{"S CODE", "e"}},
    {12, "U", false, "C:b D:b U:b F:b", Lines{"S UID", "e"}},
    {12, "D", false, "C:k D:k U:k F:k", Lines{}},
    // 3, 11: chip erase and configuration restore, or panels; rows and writes at low voltage.
    {3, "CDF", false, "C:b D:b U:b F:B", Join({{"S CONFIG", "e"}, kRestore18})},
    {3, "U", false, "C:b D:b U:b F:b", Lines{"S UID", "e"}},
    {3, "CD", false, "C:b D:b U:k F:k", Lines{"S CODE", "e", "S DATA", "e"}},
    {3, "CDUF", true, "C:b D:b U:b F:B",
     Join({kPic18Rows,
           {"S DATA", "a 0000"},
           Repeat("w 00FF", 16),
           {"S UID", "a 100000", "e"},
           kRestore18})},
    {11, "CDF", false, "C:b D:b U:b F:B", Join({{"S CONFIG", "e"}, kRestore18})},
    {11, "C", true, "C:b D:k U:k F:k", kPic18Rows},
    // 4: code rows always; data bulk, or written blank at low voltage.
    {4, "CDF", false, "C:b D:b U:k F:B", Join({kPic18Rows, {"S DATA", "e"}, kRestore18})},
    {4, "CDUF", true, "C:b D:b U:b F:B"},
    {4, "U", false, "C:k D:k U:b F:k", Lines{"S UID", "a 100000", "e"}},
    // 5: calibration kept and put back, the configuration word read and written back.
    {5, "CDF", false, "C:b K:k D:b U:k F:m",
     Join({kKeepCalib,
           {"S CONFIG", "a 0007", "r 2", "S CODE", "e"},
           kPutBackCalib,
           {"S CONFIG", "a 0007", "w 11FF", "a 0007", "r 2", "S DATA", "e"}})},
    {5, "C", false, "C:b K:k D:k U:k F:r"},
    {5, "CU", false, "C:b K:k D:k U:b F:r",
     Join({kKeepCalib,
           {"S CONFIG", "a 0007", "r 2", "S CONFIG", "e"},
           kPutBackCalib,
           {"S CONFIG", "a 0007", "w 1004", "a 0007", "r 2"}})},
    {5, "CK", false, "C:b K:b D:k U:k F:r",
     Lines{"S CONFIG", "a 0007", "r 2", "S CODE", "e", "S CONFIG", "a 0007", "w 1004", "a 0007",
           "r 2"}},
    {5, "UF", false, "C:k K:k D:k U:k F:k", Lines{}},
    {5, "D", false, "C:k K:k D:b U:k F:k", Lines{"S DATA", "e"}},
    // 6, 8: Chip Erase; rows, words and configuration words at low voltage.
    {6, "CDF", false, "C:b D:b U:k F:b", Lines{"S CONFIG", "e"}},
    {6, "U", false, "C:b D:b U:b F:b", Lines{"S UID", "e"}},
    {6, "CD", false, "C:b D:b U:k F:k", Lines{"S CODE", "e", "S DATA", "e"}},
    {6, "CDUF", true, "C:b D:b U:b F:b",
     Join({kMidRows,
           {"S DATA", "a 0000"},
           Repeat("e", 16),
           {"S UID", "a 0000", "e"},
           {"S CONFIG", "a 0007", "e", "e"}})},
    {8, "F", true, "C:k D:k U:k F:b", Lines{"S CONFIG", "a 0007", "e", "e"}},
    {8, "CDF", false, "C:b D:b U:k F:b", Lines{"S CONFIG", "e"}},
    // 9: configuration through the code setup, user IDs through the configuration setup.
    {9, "CDF", false, "C:b D:b U:k F:b", Lines{"S CODE", "e", "S DATA", "e"}},
    {9, "U", false, "C:b D:k U:b F:b", Lines{"S CONFIG", "e"}},
    {9, "C", false, "C:b D:k U:k F:b", Lines{"S CODE", "e"}},
    {9, "DU", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e", "S DATA", "e"}},
    {9, "CDUF", true, "C:b D:b U:b F:B"},
    // 10: calibration and the backup calibration word kept around the bulk.
    {10, "CU", false, "C:b K:k D:k U:u F:b",
     Join({kKeepCalib,
           {"S UID", "a 0040", "r 2", "e", "S UID", "a 0040", "w 0710"},
           kPutBackCalib})},
    {10, "C", false, "C:b K:k D:k U:k F:b", Join({kKeepCalib, {"S CODE", "e"}, kPutBackCalib})},
    {10, "CK", false, "C:b K:b D:k U:k F:b", Lines{"S CODE", "e"}},
    {10, "KU", false, "C:b K:b D:k U:u F:b"},
    {10, "F", false, "C:k K:k D:k U:k F:k", Lines{}},
    // 13: one chip erase from configuration or code.
    {13, "CDF", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    {13, "C", false, "C:b D:b U:b F:b", Lines{"S CODE", "e"}},
    {13, "D", false, "C:k D:k U:k F:k", Lines{}},
    // 14: as 9 without data; at low voltage rows, the user ID row and the restore.
    {14, "CDF", false, "C:b D:k U:k F:b", Lines{"S CODE", "e"}},
    {14, "U", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    {14, "CUF", true, "C:b D:k U:b F:B",
     Join({kMidRows,
           {"S CONFIG", "e", "S CONFIG/0FFF", "a 0007", "w 3F72", "S CONFIG/0003", "a 0008",
            "w 3FFC"}})},
    {14, "U", true, "C:k D:k U:b F:k", Lines{"S CONFIG", "e"}},
    // 15: calibration kept, data from inside, user IDs with their backup word.
    {15, "CDU", false, "C:b K:k D:b U:u F:b",
     Join({kKeepCalib,
           {"S CODE", "e"},
           kPutBackCalib,
           {"S DATA", "a 0400", "e", "S UID", "a 0040", "r 2", "e", "S UID", "a 0040", "w 0710"}})},
    {15, "U", false, "C:k K:k D:k U:u F:k"},
    {15, "D", false, "C:k K:k D:b U:k F:k", Lines{"S DATA", "a 0400", "e"}},
    {15, "CK", false, "C:b K:b D:k U:k F:b", Lines{"S CODE", "e"}},
    // 16: chip erase keeping the user IDs, which have their own erase.
    {16, "CDF", false, "C:b D:b U:k F:B", Join({{"S CONFIG", "e"}, kRestore18})},
    {16, "CDUF", false, "C:b D:b U:b F:B", Join({{"S CONFIG", "e"}, kRestore18, {"S UID", "e"}})},
    {16, "U", false, "C:k D:k U:b F:k", Lines{"S UID", "e"}},
    {16, "CD", false, "C:b D:b U:k F:k", Lines{"S CODE", "e", "S DATA", "e"}},
    {16, "CDUF", true, "C:b D:b U:b F:B"},
    // 17: every area on its own; no user ID erase at full voltage.
    {17, "CDF", false, "C:b D:b U:k F:B",
     Join({{"S CODE", "e", "S DATA", "e", "S CONFIG", "e"}, kRestore18})},
    {17, "F", false, "C:k D:k U:k F:B", Join({{"S CONFIG", "e"}, kRestore18})},
    {17, "U", false, "C:k D:k U:k F:k", Lines{}},
    {17, "U", true, "C:k D:k U:b F:k", Lines{"S UID", "a 100000", "e"}},
    // 24, 25, 26, 33: erase all from configuration or code; the data alone.
    {24, "CDF", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    {24, "C", false, "C:b D:b U:b F:b", Lines{"S CODE", "e"}},
    {24, "D", false, "C:k D:b U:k F:k", Lines{"S DATA", "e"}},
    {24, "U", false, "C:k D:k U:k F:k", Lines{}},
    {25, "CDF", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    {26, "C", false, "C:b D:b U:b F:b", Lines{"S CODE", "e"}},
    {33, "DF", false, "C:b D:b U:b F:b", Lines{"S CONFIG", "e"}},
    // 30, 31: protection words cleared, erase all, configuration restored; pages at low voltage.
    {30, "CDF", false, "C:b K:b D:b F:B",
     Join({{"S CONFIG/0000", "a 7C0003", "w 0000", "S CONFIG/0000", "a 7C0004", "w 0000", "S CODE",
            "e"},
           kRestore30})},
    {30, "K", false, "C:b K:b D:b F:b", Lines{"S CALIB", "e"}},
    {30, "D", false, "C:k K:k D:b F:k", Lines{"S DATA", "e"}},
    {30, "CKDF", true, "C:b K:b D:b F:B",
     Join({{"S CODE", "a 0000", "e", "a 0020", "e", "a 0040", "e", "a 0060", "e", "S CALIB",
            "a 0080", "e", "S DATA", "a 3FFFE0", "e", "a 3FFFF0", "e"},
           kRestore30})},
    {30, "D", true, "C:k K:k D:b F:k", Lines{"S DATA", "a 3FFFE0", "e", "a 3FFFF0", "e"}},
    {31, "C", false, "C:b K:b D:b F:b"},
};

class EraseAlgorithm : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseAlgorithm, LeavesTheChipAsTheAlgorithmPromises) {
  const EraseCase& c = GetParam();
  Bench bench(c.device(c.algorithm));
  ProgramChip(bench);
  SelectErase(bench.ctx.options, c.selection);
  bench.ctx.options.LowVoltageErase = c.lowVoltage;
  const uint32_t deviceId =
      bench.chip.OfType(T::DID) != nullptr ? bench.Word(T::DID, 0) : uint32_t{0};

  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.ClearLog();
  EXPECT_TRUE(bench.engine.EraseDevice(true));
  EXPECT_TRUE(bench.host.messages.empty()) << bench.host.messages.front().text;
  const Lines log = bench.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().substr(0, 2), "I ");  // a good erase ends with the idle setup
  if (c.commands) {
    EXPECT_EQ(EraseCommands(log), *c.commands);
  }

  std::istringstream expect(c.expect);
  for (std::string token; expect >> token;) {
    ASSERT_EQ(token.size(), 3u) << token;
    ExpectRegion(bench, RegionOfLetter(token[0]), token[2]);
  }
  if (bench.chip.OfType(T::DID) != nullptr) {
    EXPECT_EQ(bench.Word(T::DID, 0), deviceId);
  }
  EXPECT_FALSE(bench.host.progressShown);
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseAlgorithm, ::testing::ValuesIn(kCases), CaseName);

// With nothing selected every algorithm succeeds without a word to the programmer.
TEST(EraseAlgorithmSelection, NothingSelectedSendsNothing) {
  for (int algorithm :
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 25, 26, 30, 31, 33}) {
    for (bool lowVoltage : {false, true}) {
      Bench bench(FamilyDevice(algorithm));
      SelectErase(bench.ctx.options, "");
      bench.ctx.options.LowVoltageErase = lowVoltage;
      bench.ctx.options.VerifyDeviceID = false;
      ASSERT_TRUE(bench.engine.BeginCommand());
      bench.ClearLog();
      EXPECT_TRUE(bench.engine.EraseDevice(true)) << algorithm;
      const Lines log = bench.Log();  // the idle setup of the operation's end, nothing else
      ASSERT_EQ(log.size(), 1u) << algorithm << (lowVoltage ? " LV" : "");
      EXPECT_EQ(log[0].substr(0, 2), "I ");
    }
  }
}

TEST(EraseAlgorithmSelection, AnAlgorithmOutsideTheListIsRefusedAndEndsTheCommand) {
  for (int algorithm : {18, 27, 34}) {
    Bench bench(MidrangeDevice(algorithm));
    ProgramChip(bench);
    ASSERT_TRUE(bench.engine.BeginCommand());
    bench.ClearLog();
    EXPECT_FALSE(bench.engine.EraseDevice(true));
    EXPECT_EQ(bench.host.Texts(MessageKind::Error),
              (Lines{"Invalid erase algorithm.", "Erase failed."}))
        << algorithm;
    EXPECT_EQ(EraseCommands(bench.Log()), Lines{"x"});
    ExpectRegion(bench, T::CODE, 'k');
    EXPECT_FALSE(bench.host.progressShown);
  }
}

// A programmer that refuses the erase (here a data region described without an algorithm, so
// the setup names no erase family) is reported, and the command ends.
TEST(EraseAlgorithmSelection, AnEraseTheProgrammerRefusesFails) {
  std::string device = MidrangeDevice(1);
  device.replace(device.find("Algorithm=1", device.find("Region=DATA")), 11, "Algorithm=0");
  Bench bench(device);
  ProgramChip(bench);
  SelectErase(bench.ctx.options, "D");
  ASSERT_TRUE(bench.engine.BeginCommand());
  bench.ClearLog();
  EXPECT_FALSE(bench.engine.EraseDevice(true));
  EXPECT_EQ(bench.host.Texts(MessageKind::Error),
            (Lines{"Bad acknowledge from programmer.", "Erase failed."}));
  EXPECT_EQ(EraseCommands(bench.Log()), (Lines{"S DATA", "e", "x"}));
  ExpectRegion(bench, T::DATA, 'k');
}

// A word the algorithm must put back and cannot: its own message, then the erase's.
TEST(EraseAlgorithmSelection, AFailedRestoreNamesTheWord) {
  struct Case {
    int algorithm;
    const char* selection;
    int failingWrite;  // the one-word write the programmer refuses, counted from 1
    Lines messages;
  };
  const Case cases[] = {
      {5, "C", 1, {"Calibration programming error.", "Erase failed."}},
      {5, "C", 2, {"Configuration programming error.", "Erase failed."}},
      {10, "U", 1, {"Backup calibration programming error.", "Erase failed."}},
      {10, "U", 2, {"Calibration programming error.", "Erase failed."}},
      {15, "CU", 2, {"Backup calibration programming error.", "Erase failed."}},
  };
  for (const Case& c : cases) {
    Bench bench(FamilyDevice(c.algorithm));
    ProgramChip(bench);
    SelectErase(bench.ctx.options, c.selection);
    int writes = 0;
    bench.transport.tamper = [&](const Bytes& command, Bytes& reply) {
      if (command[0] == kCmdWrite && command[1] <= 3 && ++writes == c.failingWrite) reply = {1};
    };
    ASSERT_TRUE(bench.engine.BeginCommand());
    EXPECT_FALSE(bench.engine.EraseDevice(true));
    EXPECT_EQ(bench.host.Texts(MessageKind::Error), c.messages) << c.algorithm;
    EXPECT_EQ(bench.Log().back(), "x");
  }
}

}  // namespace
}  // namespace korvia::testing
