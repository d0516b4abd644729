// The [Options] section of a settings file, and the option flags of korvia-cli over it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings.h"
#include "cli/option_flags.h"
#include "device/line_reader.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using testing::TempDir;

class OptionsFileTest : public ::testing::Test {
 protected:
  // Reads `text` as a settings file over the start-up defaults.
  Settings Read(const std::string& text) {
    Settings section;
    EXPECT_EQ(LoadSettings(dir.Write("Korvia.ini", text).string(), section), SettingsRead::Read);
    return section;
  }
  TempDir dir;
};

TEST_F(OptionsFileTest, KeysAndNumbersFollowTheSettingsRules) {
  struct Case {
    const char* line;
    bool blankCheck;
  };
  for (const Case& c :
       {Case{"BlankCheck=1", true}, Case{"  blankcheck=1", true}, Case{"\tBLANKCHECK=$1", true},
        Case{"BlankCheck=0x10", true}, Case{"BlankCheck=10h", true}, Case{"BlankCheck=-2", true},
        Case{"BlankCheck=0", false}, Case{"BlankCheck=", false}, Case{"BlankCheck = 1", false},
        Case{"BlankCheck=x1", false}, Case{"; BlankCheck=1", false},
        Case{"BlankChecks=1", false}}) {
    EXPECT_EQ(Read(std::string("[Options]\r\n") + c.line + "\r\n").options.BlankCheck, c.blankCheck)
        << c.line;
  }
  const Settings port = Read(
      "[Options]\nQuarnPort=$A\nAutoPortDetect=0\nStayOnTop=0\nInvertPortValue=1\n"
      "EraseBeforeProgramming=0\nProgramCalibration=1\nReadDeviceID=0\n");
  EXPECT_EQ(port.PortValue, 10);
  EXPECT_FALSE(port.AutoPort);
  EXPECT_FALSE(port.windows.StayOnTop);
  EXPECT_TRUE(port.InvertPortValue);
  EXPECT_FALSE(port.options.EraseBeforeProgramming);
  EXPECT_TRUE(port.options.ProgramCalibration);
  EXPECT_FALSE(port.options.ReadDeviceID);
  // Keys the file does not give keep their values.
  EXPECT_TRUE(port.options.VerifyAfterProgramming);
  EXPECT_FALSE(port.options.BlankCheck);
}

TEST_F(OptionsFileTest, SectionsAreFoundInTheirFixedOrder) {
  // Before [Main]: read. After [Device] or [Files]: passed over, like its entries.
  EXPECT_TRUE(Read("[Options]\nBlankCheck=1\n[Main]\nLeft=3\n").options.BlankCheck);
  EXPECT_FALSE(Read("[Device]\nDevice=X\n[Options]\nBlankCheck=1\n").options.BlankCheck);
  EXPECT_TRUE(Read("[Volt]\nLeft=1\n[options]\nBlankCheck=1\n[Device]\n").options.BlankCheck);
  // The recent files take up to four lines: a header among them is a file name.
  EXPECT_FALSE(Read("[Files]\n/a.hex\n[Options]\nBlankCheck=1\n").options.BlankCheck);
  EXPECT_TRUE(Read("[Files]\n/a.hex\n\n[Options]\nBlankCheck=1\n").options.BlankCheck);
  // Only the whole line is a header.
  EXPECT_FALSE(Read("[Options] \nBlankCheck=1\n").options.BlankCheck);
  // Keys belong to their section.
  EXPECT_FALSE(Read("[Main]\nBlankCheck=1\n").options.BlankCheck);
}

TEST_F(OptionsFileTest, OverlongLinesKeepTheirStartAndAMissingFileFails) {
  // The part of a line beyond its limit is dropped, never read as a line of its own.
  const Settings section = Read("[Options]\n" + std::string(260, ' ') + "BlankCheck=1\n" +
                                "ProgramFast=1" + std::string(300, 'x') + "\n");
  EXPECT_FALSE(section.options.BlankCheck);
  EXPECT_TRUE(section.options.ProgramFast);
  Settings untouched;
  EXPECT_EQ(LoadSettings(dir.Dir() + "missing.ini", untouched), SettingsRead::NotOpened);
  EXPECT_EQ(untouched.options, ProgramOptions{});
}

TEST_F(OptionsFileTest, AnyLineEndAndALeadingMark) {
  for (const std::string end : {"\r\n", "\n", "\r", "\n\r"}) {
    const std::string mark = "\xEF\xBB\xBF";
    // The recent-file block counts lines, so a two-byte line end read as two would show here.
    EXPECT_TRUE(Read(mark + "[Files]" + end + "/a.hex" + end + end + "[Options]" + end +
                     "BlankCheck=1" + end)
                    .options.BlankCheck);
    EXPECT_FALSE(
        Read(mark + "[Files]" + end + "/a.hex" + end + "[Options]" + end + "BlankCheck=1" + end)
            .options.BlankCheck);
  }
}

TEST_F(OptionsFileTest, EndlessOrBlockingInputFails) {
  ASSERT_EQ(mkfifo((dir.Path() / "fifo.ini").c_str(), 0600), 0);
  dir.Write("long.ini", "[Options]\nBlankCheck=1\n" + std::string(kMaxPhysicalLineBytes, '='));
  for (const std::string& path :
       {dir.Dir() + "fifo.ini", std::string("/dev/zero"), dir.Dir() + "long.ini"}) {
    Settings section;
    EXPECT_NE(LoadSettings(path, section), SettingsRead::Read) << path;
  }
}

// --- korvia-cli's flags -----------------------------------------------------------------------

bool Apply(std::vector<std::string> words, ProgramOptions& options, std::string& error) {
  cli::VerbSyntax syntax;
  syntax.valueFlags = cli::OptionListFlags();
  syntax.boolFlags = cli::OptionSwitchFlags();
  cli::CliArgs args;
  if (!args.Parse(words, syntax, error)) return false;
  return cli::ApplyOptionFlags(args, options, error);
}

TEST(OptionFlags, SwitchesTurnTheirOptionOnOrOff) {
  ProgramOptions options;
  std::string error;
  ASSERT_TRUE(
      Apply({"--no-erase-before", "--blank-check-before", "--no-verify-after",
             "--no-verify-device-id", "--low-voltage-erase", "--program-fast", "--save-device-id"},
            options, error))
      << error;
  EXPECT_FALSE(options.EraseBeforeProgramming);
  EXPECT_TRUE(options.BlankCheck);
  EXPECT_FALSE(options.VerifyAfterProgramming);
  EXPECT_FALSE(options.VerifyDeviceID);
  EXPECT_TRUE(options.LowVoltageErase);
  EXPECT_TRUE(options.ProgramFast);
  EXPECT_TRUE(options.SaveDeviceID);
  ASSERT_TRUE(Apply({"--erase-before", "--no-blank-check-before"}, options, error));
  EXPECT_TRUE(options.EraseBeforeProgramming);
  EXPECT_FALSE(options.BlankCheck);

  EXPECT_FALSE(Apply({"--program-fast", "--no-program-fast"}, options, error));
  EXPECT_EQ(error, "--program-fast and --no-program-fast cannot both be given");
}

TEST(OptionFlags, ARegionListSelectsExactlyTheRegionsNamed) {
  ProgramOptions options;
  std::string error;
  ASSERT_TRUE(Apply({"--program-regions", "Data,calibration", "--read-regions", "deviceid",
                     "--erase-regions", "none", "--blank-check-regions", "all"},
                    options, error))
      << error;
  EXPECT_FALSE(options.ProgramCode);
  EXPECT_TRUE(options.ProgramCalibration);
  EXPECT_TRUE(options.ProgramData);
  EXPECT_FALSE(options.ProgramUserID);
  EXPECT_FALSE(options.ProgramConfiguration);
  EXPECT_FALSE(options.ReadCode || options.ReadData || options.ReadConfiguration);
  EXPECT_TRUE(options.ReadDeviceID);
  EXPECT_FALSE(options.EraseCode || options.EraseData || options.EraseConfiguration);
  EXPECT_TRUE(options.BlankCheckCode && options.BlankCheckCalibration && options.BlankCheckData &&
              options.BlankCheckUserID && options.BlankCheckConfiguration);
  // The verify list was not given: untouched.
  EXPECT_TRUE(options.VerifyCode && options.VerifyConfiguration);

  const ProgramOptions before = options;
  EXPECT_FALSE(Apply({"--verify-regions", "code,deviceid"}, options, error));
  EXPECT_EQ(error,
            "unknown region 'deviceid' in --verify-regions (code, calibration, data, userid, "
            "config, all or none)");
  EXPECT_FALSE(Apply({"--read-regions", "code,eeprom"}, options, error));
  EXPECT_EQ(options, before);
}

}  // namespace
}  // namespace korvia
