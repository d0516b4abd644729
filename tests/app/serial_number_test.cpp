#include "app/serial_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/program_commands.h"
#include "app/settings.h"
#include "device/memory_image.h"
#include "tests/app/fakes.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using Words = std::vector<std::pair<int32_t, int32_t>>;  // image address, word

TEST(SerialNumberPlacement, BytesGoWhereTheFieldsSay) {
  const struct {
    const char* what;
    int32_t core;
    SerialNumberFields fields;
    Words expected;
  } cases[] = {
      {"LSB first with prefix",
       14,
       {"4660", "1", "3f0", 2, "34", true, false},
       {{0x3F0, 0x3434}, {0x3F1, 0x3412}, {0x3F2, NoData}}},
      {"MSB first with prefix",
       14,
       {"4660", "1", "3f0", 2, "34", true, true},
       {{0x3F0, 0x3412}, {0x3F1, 0x3434}}},
      {"without prefix",
       14,
       {"4660", "1", "3f0", 2, "34", false, true},
       {{0x3F0, 0x12}, {0x3F1, 0x34}}},
      {"16-bit core data EEPROM",
       18,
       {"4660", "1", "f00010", 2, "0", false, false},
       {{0x780010, 0x34}, {0x780011, 0x12}}},
      {"16-bit core byte address",
       18,
       {"171", "1", "100", 1, "0", false, false},
       {{0x80, 0xAB}, {0x100, NoData}}},
      {"24-bit core byte address", 24, {"171", "1", "200", 1, "0", false, false}, {{0x100, 0xAB}}},
      {"six locations are four",
       14,
       {"16909060", "1", "10", 6, "0", false, false},
       {{0x10, 4}, {0x11, 3}, {0x12, 2}, {0x13, 1}, {0x14, NoData}}},
      {"negative number", 14, {"-2", "1", "0", 2, "0", false, false}, {{0, 0xFE}, {1, 0xFF}}},
      {"empty fields read as 0", 14, {"", "", "", 1, "", true, false}, {{0, 0}}},
      {"upper-case address", 14, {"1", "1", "3F0", 1, "0", false, false}, {{0x3F0, 1}}},
  };
  for (const auto& c : cases) {
    DeviceRecord device;
    device.CoreType = c.core;
    MemoryImage image;
    PlaceSerialNumber(c.fields, device, image);
    for (const auto& [address, word] : c.expected) {
      EXPECT_EQ(image.ReadWord(address), word) << c.what << " at " << std::hex << address;
    }
  }
}

TEST(SerialNumberFields, ReadAndSteppedAsTheWindowDoes) {
  EXPECT_EQ(HexLabel("4660"), "0x1234");
  EXPECT_EQ(HexLabel(""), "0x0");
  EXPECT_EQ(HexLabel("-1"), "0xffffffff");
  EXPECT_EQ(HexLabel("99999999999"), "0x7fffffff");  // held to 32 bits
  EXPECT_EQ(StepHexField("", 1, kMaxStartingAddress), "1");
  EXPECT_EQ(StepHexField("ffffff", 1, kMaxStartingAddress), "ffffff");
  EXPECT_EQ(StepHexField("0", -1, kMaxStartingAddress), "0");
  EXPECT_EQ(StepHexField("1FF", 0, kMaxPrefixByte), "ff");
  EXPECT_EQ(StepHexField("3e", 1, kMaxPrefixByte), "3f");
  EXPECT_EQ(NextSerialNumber({"2147483647", "1"}), "2147483647");
  EXPECT_EQ(NextSerialNumber({"-3", "5"}), "2");
}

// The Program command with serial numbers on, a settings file in a scratch directory.
class SerialProgramTest : public ::testing::Test {
 protected:
  SerialProgramTest() {
    ctx.links = &links;
    ctx.engine = &engine;
    ctx.programmer.AutoPort = false;
    ctx.programmer.PortValue = 8;
    ctx.options.ProgramSerialNumber = true;
    ctx.options.GoAfterProgramming = false;
    ctx.serialNumber = {"100", "5", "3f0", 1, "0", false, false};
    ctx.settingsFile.path = dir.Dir() + "Korvia.ini";
    ctx.selected.deviceBoxText = "PIC16F84A";
    ctx.files.currentFile = "/work/blink.hex";
    // The part's image as an opened file leaves it: a description with a region, data in it.
    ctx.selected.device.RegionCount = 1;
    ctx.selected.imageFilled = true;
  }
  std::string SavedNumber() const {
    Settings s;
    EXPECT_EQ(LoadSettings(ctx.settingsFile.path, s), SettingsRead::Read);
    return s.serialNumber.SerialNumber;
  }
  std::vector<std::string> LogLines() const {
    std::ifstream log(dir.Dir() + kSerialLogName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
  testing::TempDir dir;
  testing::ScriptedHost host;
  AppContext ctx{host};
  testing::FakeLinks links{ctx};
  testing::FakeEngine engine;
};

TEST_F(SerialProgramTest, AGoodPartMovesTheNumberOnAndAFailedOneGivesItBack) {
  engine.fail = {"verify#1"};
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_EQ(ctx.selected.image.ReadWord(0x3F0), 100);
  EXPECT_EQ(ctx.serialNumber.SerialNumber, "100");
  EXPECT_EQ(SavedNumber(), "100");

  ctx.selected.image.Clear();
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(ctx.selected.image.ReadWord(0x3F0), 100);  // the same number again
  EXPECT_EQ(ctx.serialNumber.SerialNumber, "105");
  EXPECT_EQ(SavedNumber(), "105");
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(ctx.selected.image.ReadWord(0x3F0), 105);
  EXPECT_EQ(SavedNumber(), "110");

  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  const char* results[] = {"\tPIC16F84A\t100\t/work/blink.hex\tfailed",
                           "\tPIC16F84A\t100\t/work/blink.hex\tprogrammed",
                           "\tPIC16F84A\t105\t/work/blink.hex\tprogrammed"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(results[i]), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i][4], '-') << lines[i];  // starts with the date
  }
  EXPECT_EQ(ctx.counts.tries, 3);
  EXPECT_EQ(ctx.counts.successes, 2);
}

TEST_F(SerialProgramTest, ANumberThatCannotBeSavedIsNotProgrammed) {
  dir.Write("file", "");
  ctx.settingsFile.path = dir.Dir() + "file/Korvia.ini";
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"begin", "erase", "end"}));
  EXPECT_EQ(ctx.serialNumber.SerialNumber, "100");
  EXPECT_EQ(ctx.counts.tries, 0);
  ASSERT_EQ(host.Texts(MessageKind::Error).size(), 1u);
  EXPECT_EQ(host.Texts(MessageKind::Error)[0],
            "Unable to save the next serial number in " + ctx.settingsFile.path +
                ".\nThe device was not programmed, so serial number 100 stays free.");
}

TEST_F(SerialProgramTest, TheLogCanBeSwitchedOff) {
  ctx.serialNumber.AuditLog = false;
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_FALSE(std::filesystem::exists(dir.Dir() + kSerialLogName));
  EXPECT_EQ(SavedNumber(), "105");
}

// The application dies after the part was programmed and verified, before anything else: the
// number it used is already saved as taken, and the next run hands out the next one.
class CrashAfterProgramming : public testing::FakeEngine {
 public:
  bool VerifyDevice() override {
    if (++verifies_ == 2) std::_Exit(3);  // the configuration pass verified: the part is done
    return FakeEngine::VerifyDevice();
  }

 private:
  int verifies_ = 0;
};

TEST_F(SerialProgramTest, NoNumberIsUsedTwiceAfterACrash) {
  // Forked where it stands, so the child writes into this test's directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        CrashAfterProgramming crashing;
        ctx.engine = &crashing;
        ProgramCommand(ctx);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(SavedNumber(), "105");

  testing::ScriptedHost again;
  AppContext next(again);
  next.settingsFile.path = ctx.settingsFile.path;
  ASSERT_TRUE(ReadSettings(next));
  next.links = &links;
  next.engine = &engine;
  next.programmer = ctx.programmer;
  next.options = ctx.options;
  next.selected.device.RegionCount = 1;
  next.selected.imageFilled = true;
  EXPECT_TRUE(ProgramCommand(next));
  EXPECT_EQ(next.selected.image.ReadWord(0x3F0), 105);
  EXPECT_EQ(SavedNumber(), "110");
}

}  // namespace
}  // namespace korvia
