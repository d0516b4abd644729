#include "app/serial_number.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "app/program_commands.h"
#include "app/settings.h"
#include "app/settings_lock.h"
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

// A program ready to number parts from the settings file at `settingsPath`.
void SetUpNumbering(AppContext& ctx, LinkLayer& links, Engine& engine,
                    const std::string& settingsPath) {
  ctx.links = &links;
  ctx.engine = &engine;
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 8;
  ctx.options.ProgramSerialNumber = true;
  ctx.options.GoAfterProgramming = false;
  ctx.serialNumber = {"100", "5", "3f0", 1, "0", false, false};
  ctx.settingsFile.path = settingsPath;
  ctx.selected.deviceBoxText = "PIC16F84A";
  ctx.files.currentFile = "/work/blink.hex";
  // The part's image as an opened file leaves it: a description with a region, data in it.
  ctx.selected.device.RegionCount = 1;
  ctx.selected.imageFilled = true;
}

// The Program command with serial numbers on, a settings file in a scratch directory.
class SerialProgramTest : public ::testing::Test {
 protected:
  SerialProgramTest() { SetUpNumbering(ctx, links, engine, dir.Dir() + "Korvia.ini"); }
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

// An engine that lets another program number a part while this one's part is on the programmer.
class EngineWithAnotherRun : public testing::FakeEngine {
 public:
  bool ProgramDevice() override {
    if (during) std::exchange(during, nullptr)();
    return FakeEngine::ProgramDevice();
  }
  std::function<void()> during;
};

// A program of its own numbering parts from the settings file at `path`, as it stands once it has
// read the file at start.
struct Station {
  Station(Engine& engine, const std::string& path) : links(ctx) {
    ctx.settingsFile.path = path;
    EXPECT_TRUE(ReadSettings(ctx));
    SetUpNumbering(ctx, links, engine, path);
  }
  testing::ScriptedHost host;
  AppContext ctx{host};
  testing::FakeLinks links;
};

// Two programs share one counter (the application and a command-line run, say): the second one
// numbers a part while the first one's part is being programmed. Whatever becomes of either
// part, no number is programmed twice, and the first program's next part takes the file's
// number.
TEST(SharedSerialCounter, AnotherProgramsNumbersAreNeverHandedOutAgain) {
  const struct {
    const char* what;
    bool firstFails;
    bool secondFails;
    const char* fileAfter;  // the counter once both parts are done
    const char* firstNext;  // the number the first program's next part gets
  } cases[] = {
      // The first program's fields still say 105, but the file has moved past it.
      {"both good", false, false, "110", "110"},
      // The second program reserved since: 100 cannot go back, it is skipped.
      {"first fails", true, false, "110", "110"},
      // The second gives 105 back; the file again holds what the first one saved.
      {"second fails", false, true, "105", "105"},
      {"both fail", true, true, "100", "100"},
  };
  for (const auto& c : cases) {
    testing::TempDir own;
    const std::string path = own.Dir() + "Korvia.ini";
    Settings start;
    start.serialNumber.SerialNumber = "100";
    ASSERT_TRUE(SaveSettings(path, start, "v"));

    EngineWithAnotherRun firstEngine;
    testing::FakeEngine secondEngine;
    Station first(firstEngine, path);
    Station second(secondEngine, path);        // both have read 100 before either reserves
    second.ctx.settingsFile.ownsFile = false;  // a command-line run changes only the counter

    if (c.firstFails) firstEngine.fail = {"program#1"};
    if (c.secondFails) secondEngine.fail = {"program"};
    int32_t secondUsed = 0;
    firstEngine.during = [&] {
      EXPECT_EQ(ProgramCommand(second.ctx), !c.secondFails) << c.what;
      secondUsed = second.ctx.selected.image.ReadWord(0x3F0);
    };
    EXPECT_EQ(ProgramCommand(first.ctx), !c.firstFails) << c.what;
    EXPECT_EQ(first.ctx.selected.image.ReadWord(0x3F0), 100) << c.what;
    EXPECT_EQ(secondUsed, 105) << c.what << ": the second run took the file's number, not its 100";

    Settings after;
    ASSERT_EQ(LoadSettings(path, after), SettingsRead::Read);
    EXPECT_EQ(after.serialNumber.SerialNumber, c.fileAfter) << c.what;

    first.ctx.selected.image.Clear();
    EXPECT_TRUE(ProgramCommand(first.ctx)) << c.what;
    EXPECT_EQ(first.ctx.selected.image.ReadWord(0x3F0), DecimalField(c.firstNext)) << c.what;

    // The log: every number at most once as programmed.
    std::ifstream log(own.Dir() + kSerialLogName);
    std::multiset<std::string> programmed;
    for (std::string line; std::getline(log, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      ASSERT_EQ(fields.size(), 5u) << line;
      if (fields[4] == "programmed") programmed.insert(fields[2]);
    }
    EXPECT_EQ(programmed.size(), 3u - c.firstFails - c.secondFails) << c.what;
    for (const std::string& number : programmed) {
      EXPECT_EQ(programmed.count(number), 1u) << c.what << ": " << number;
    }
    EXPECT_TRUE(first.host.Texts(MessageKind::Error).empty()) << c.what;
  }
}

// The application writes its whole state on close; a counter a command-line run moved on while
// it was open stays, or the next run would hand out that run's numbers again.
TEST(SharedSerialCounter, SavingTheSettingsKeepsACounterAnotherProgramMovedOn) {
  testing::TempDir own;
  const std::string path = own.Dir() + "Korvia.ini";
  Settings start;
  start.serialNumber.SerialNumber = "100";
  ASSERT_TRUE(SaveSettings(path, start, "v"));
  testing::FakeEngine appEngine;
  testing::FakeEngine cliEngine;
  Station app(appEngine, path);
  Station cli(cliEngine, path);
  cli.ctx.settingsFile.ownsFile = false;
  ASSERT_TRUE(ProgramCommand(cli.ctx));

  app.ctx.options.BlankCheck = true;
  ASSERT_TRUE(WriteSettings(app.ctx));
  Settings after;
  ASSERT_EQ(LoadSettings(path, after), SettingsRead::Read);
  EXPECT_EQ(after.serialNumber.SerialNumber, "105");
  EXPECT_TRUE(after.options.BlankCheck);  // the application's own settings are written
  EXPECT_EQ(app.ctx.serialNumber.SerialNumber, "105");

  // Nobody moved it since: the number the user typed is the one kept.
  app.ctx.serialNumber.SerialNumber = "500";
  ASSERT_TRUE(WriteSettings(app.ctx));
  ASSERT_EQ(LoadSettings(path, after), SettingsRead::Read);
  EXPECT_EQ(after.serialNumber.SerialNumber, "500");
}

// A settings file that is there but cannot be read may hold the only record of the numbers
// already on chips: the program, left with the default counter of 1, must neither number a part
// from it nor write over the file.
TEST_F(SerialProgramTest, ADamagedSettingsFileStopsNumberingAndIsLeftAsItIs) {
  Settings saved;
  saved.serialNumber.SerialNumber = "4660";
  const std::string whole = FormatSettings(saved, "4.40 beta");
  const struct {
    const char* what;
    std::string text;
    mode_t mode;
  } cases[] = {
      {"binary", std::string("[SerialNumber]\r\nSerialNumber=4000\r\n\0\x01", 36), 0644},
      // 4660 cut to 46 would hand out numbers already used.
      {"cut inside the counter", whole.substr(0, whole.find("SerialNumber=") + 15), 0644},
      {"unreadable", whole, 0},
  };
  for (const auto& c : cases) {
    if (c.mode == 0 && geteuid() == 0) continue;  // root reads it anyway
    testing::TempDir own;
    const std::string path = own.Write("Korvia.ini", c.text).string();
    chmod(path.c_str(), c.mode);
    testing::ScriptedHost started;
    AppContext app(started);
    testing::FakeLinks appLinks(app);
    testing::FakeEngine appEngine;
    app.settingsFile.path = path;
    EXPECT_FALSE(ReadSettings(app)) << c.what;
    SetUpNumbering(app, appLinks, appEngine, path);
    app.serialNumber = {};  // the defaults: number 1 at address 0

    EXPECT_FALSE(ProgramCommand(app)) << c.what;
    EXPECT_EQ(appEngine.calls, (std::vector<std::string>{"begin", "erase", "end"})) << c.what;
    EXPECT_FALSE(WriteSettings(app)) << c.what;
    EXPECT_EQ(started.Texts(MessageKind::Error),
              (std::vector<std::string>{
                  "Unable to read the serial number counter in " + path +
                      ".\nThe file was left as it is and the device was not programmed.",
                  path + " cannot be read, so it was left as it is.\nSettings will not be kept."}))
        << c.what;
    chmod(path.c_str(), 0644);
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.text) << c.what;
    EXPECT_FALSE(std::filesystem::exists(own.Dir() + kSerialLogName)) << c.what;

    // Once the user has dealt with the file, numbering goes on.
    std::filesystem::remove(path);
    EXPECT_TRUE(ProgramCommand(app)) << c.what;
    EXPECT_EQ(app.selected.image.ReadWord(0), 1) << c.what;
  }
}

TEST_F(SerialProgramTest, ALockHeldTooLongStopsThePartAndAReleasedOneLetsItGo) {
  ASSERT_TRUE(WriteSettings(ctx));
  ctx.settingsFile.lockWaitMs = 200;
  auto other = std::make_unique<SettingsLock>(ctx.settingsFile.path);
  ASSERT_EQ(other->Acquire(host, 0), SettingsLock::Result::Held);
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"begin", "erase", "end"}));
  EXPECT_EQ(host.Texts(MessageKind::Error),
            std::vector<std::string>{"The serial number counter in " + ctx.settingsFile.path +
                                     " is locked by another program.\nThe device was not "
                                     "programmed."});
  EXPECT_EQ(SavedNumber(), "100");

  other.reset();

  // Let go while this program waits: the part goes ahead.
  struct ReleasingHost : testing::ScriptedHost {
    std::unique_ptr<SettingsLock> held;
    void ProcessMessages() override {
      ScriptedHost::ProcessMessages();
      if (processed == 3) held.reset();
    }
  } releasing;
  AppContext waiting(releasing);
  testing::FakeLinks waitingLinks(waiting);
  testing::FakeEngine waitingEngine;
  waiting.settingsFile.path = ctx.settingsFile.path;
  ASSERT_TRUE(ReadSettings(waiting));
  SetUpNumbering(waiting, waitingLinks, waitingEngine, ctx.settingsFile.path);
  releasing.held = std::make_unique<SettingsLock>(ctx.settingsFile.path);
  ASSERT_EQ(releasing.held->Acquire(host, 0), SettingsLock::Result::Held);
  EXPECT_TRUE(ProgramCommand(waiting));
  EXPECT_GE(releasing.processed, 3);
  EXPECT_EQ(SavedNumber(), "105");
}

}  // namespace
}  // namespace korvia
