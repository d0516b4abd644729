// korvia-cli hex-copy, checksum and config, run as a program: exit codes, the exact texts on
// stderr, and the answers given by --yes and --no.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/hex_test_support.h"

namespace korvia::testing {
namespace {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class HexCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KORVIA_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    cli_ = std::string(bin) + "/korvia-cli";
    fixtures_ = KORVIA_HEX_FIXTURES;
  }

  static std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  CliRun Run(const std::vector<std::string>& words) {
    std::string command = Quote(cli_);
    for (const std::string& word : words) command += " " + Quote(word);
    const std::string out = dir_.Path() / "stdout";
    const std::string err = dir_.Path() / "stderr";
    command += " --device-dir " + Quote(fixtures_ + "devices") + " >" + Quote(out) + " 2>" +
               Quote(err) + " </dev/null";
    const int status = std::system(command.c_str());
    CliRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }

  std::string Fixture(const std::string& name) const { return fixtures_ + name; }
  std::string Scratch(const std::string& name, const std::string& text) const {
    return dir_.Write(name, text).string();
  }
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }

  TempDir dir_;
  std::string cli_;
  std::string fixtures_;
};

TEST_F(HexCli, CopiesAFileSilently) {
  const std::string out = Path("copy.hex");
  const CliRun run =
      Run({"hex-copy", "--device", "PIC16F84A", Fixture("pic16f84a-inhx8m.hex"), out});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadText(out).substr(0, 39), ":020000040000FA\r\n:020000000528D1\r\n:0800");
}

TEST_F(HexCli, QuestionsAreAnsweredNoUnlessTold) {
  const std::string in = Scratch("dup.hex", ":020000000A28CC\n:020000000B28CB\n");
  const std::string out = Path("dup-out.hex");
  auto question = [](const std::string& answer) {
    return "Confirm: Duplicate address at 00000000.\nContinue anyway? [" + answer + "]\n";
  };

  CliRun run = Run({"hex-copy", "--device", "PIC16F84A", in, out});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.err, question("no"));
  EXPECT_FALSE(std::filesystem::exists(out));

  run = Run({"hex-copy", "--device", "PIC16F84A", "--yes", in, out});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, question("yes"));
  // The configuration word the file lacks is the configuration window's: its base value.
  EXPECT_EQ(ReadText(out),
            ":020000040000FA\r\n:020000000B28CB\r\n:020000040000FA\r\n:02400E00FF3F72\r\n"
            ":00000001FF\r\n");
}

TEST_F(HexCli, ExistingOutputIsReplacedOnlyWithYes) {
  const std::string out = Scratch("exists.hex", "keep me");
  const std::string in = Fixture("pic16f84a-inhx32.hex");
  CliRun run = Run({"hex-copy", "--device", "PIC16F84A", "--no", in, out});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.err, "Confirm: File already exists. Overwrite? [no]\n");
  EXPECT_EQ(ReadText(out), "keep me");

  run = Run({"hex-copy", "--device", "PIC16F84A", "--yes", in, out});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadText(out).substr(0, 17), ":020000040000FA\r\n");
}

TEST_F(HexCli, FailuresSayWhyAndExitNonZero) {
  const std::string in = Fixture("pic16f84a-inhx32.hex");
  const struct {
    std::vector<std::string> words;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"hex-copy", "--device", "PIC16F84A", in, "/dev/full"},
       4,
       "Confirm: File already exists. Overwrite? [no]\n"},
      {{"hex-copy", "--yes", "--device", "PIC16F84A", in, "/dev/full"},
       4,
       "Confirm: File already exists. Overwrite? [yes]\nError: Unable to write file /dev/full.\n"},
      {{"hex-copy", "--device", "PIC16F84A", Path("absent.hex"), Path("x.hex")},
       4,
       "Error: Unable to open file " + Path("absent.hex") + ".\n"},
      {{"hex-copy", "--device", "NOSUCH", in, Path("x.hex")},
       5,
       "Error: Unable to open device file " + fixtures_ + "devices/NOSUCH.qdf.\n"},
      {{"checksum", "--device", "PIC16F84A", "/dev/zero"},
       4,
       "Error: Unable to open file /dev/zero.\n"},
      {{"checksum", "--device", "PIC16F84A", Scratch("bad.hex", ":0400000001\n")},
       4,
       "Error: Invalid record at line 1 in file " + Path("bad.hex") + ".\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Run(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words.back();
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Run({"hex-copy", in, Path("x.hex")}).exitCode, 2) << "no --device";
  EXPECT_FALSE(std::filesystem::exists(Path("x.hex")));
}

TEST_F(HexCli, ChecksumIsTheSameWhateverEndsTheLines) {
  const std::string original = ReadText(Fixture("pic16f877a-inhx32.hex"));
  const CliRun expected =
      Run({"checksum", "--device", "PIC16F877A", Fixture("pic16f877a-inhx32.hex")});
  ASSERT_EQ(expected.exitCode, 0);
  const struct {
    const char* start;
    const char* end;
  } styles[] = {{"", "\r"}, {"", "\n\r"}, {"\xEF\xBB\xBF", "\r\n"}, {"\xEF\xBB\xBF", "\r"}};
  for (const auto& style : styles) {
    std::string text = style.start;
    for (char c : original) {
      if (c == '\n')
        text += style.end;
      else if (c != '\r')
        text += c;
    }
    const CliRun run = Run({"checksum", "--device", "PIC16F877A", Scratch("styled.hex", text)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected.out) << "line end " << (style.end[1] ? "pair" : "single");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(HexCli, ChecksumOfAnEmptyFileCountsErasedWords) {
  // 1024 code words and one configuration word, all at their 0x3FFF mask.
  const CliRun run = Run({"checksum", "--device", "PIC16F84A", Scratch("empty.hex", "")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "0x3BFF\n");
}

TEST_F(HexCli, RamblerCopyCarriesTheHeaderAndTheProcessor) {
  const std::string out = Path("rambler.hex");
  const CliRun run = Run(
      {"hex-copy", "--device", "PIC18F4550", "--rambler", Fixture("pic18f4550-inhx32.hex"), out});
  ASSERT_EQ(run.exitCode, 0);
  const std::string text = ReadText(out);
  EXPECT_EQ(text.substr(0, 1), ";");
  EXPECT_EQ(text.substr(16 * 37, 23), ";Processor=PIC18F4550\r\n");
}

TEST_F(HexCli, SavedDeviceIdLineSelectsTheDevice) {
  const std::string in = Scratch("named.hex",
                                 ";Processor=PIC18F4550\r\n:0200000400F00A\r\n:0100000011EE\r\n"
                                 ":00000001FF\r\n");
  const std::string out = Path("named-out.hex");
  const CliRun run = Run({"hex-copy", "--device", "PIC16F84A", "--save-device-id", in, out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The named device's seven configuration words follow at their base values.
  EXPECT_EQ(ReadText(out),
            ";Processor=PIC18F4550\r\n:0200000400F00A\r\n:0200000011FFEE\r\n:020000040030CA\r\n"
            ":0E00000000051F1FFF8385FF0FC00FE00F409C\r\n:00000001FF\r\n");
}

// --- config -----------------------------------------------------------------------------------

// The assembler's PIC16F84A file holds 0x3FF1: XT oscillator, everything else off.
const char* const kShownSettings =
    "word 0: 0x3FF1\n"
    "  Oscillator = XT  (\"LP\", \"XT\", \"HS\", \"EXTRC\")\n"
    "  Watchdog Timer = Disabled  (\"Disabled\", \"Enabled\")\n"
    "  Power-up Timer = Enabled  (\"Enabled\", \"Disabled\")\n"
    "  Code Protection = Disabled  (\"Enabled\", \"Disabled\")\n";

TEST_F(HexCli, ConfigShowsTheSettingsAndWritesNothing) {
  const std::string in = Scratch("show.hex", ReadText(Fixture("pic16f84a-inhx32.hex")));
  const CliRun run = Run({"config", in, "--device", "PIC16F84A"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kShownSettings);
  EXPECT_EQ(ReadText(in), ReadText(Fixture("pic16f84a-inhx32.hex")));
}

// Names and choices match without regard to case or surrounding blanks; the file is written back
// in place, or to -o with the input left alone. The word is re-encoded: its uncovered bits (none
// on this part) and every group not set keep what the file says.
TEST_F(HexCli, ConfigSetsByNameInPlaceOrToAnotherFile) {
  const std::string original = ReadText(Fixture("pic16f84a-inhx32.hex"));
  const struct {
    std::vector<std::string> sets;
    bool toOther;
    std::string word;  // the configuration word's data record in the written file
  } cases[] = {
      {{"--set", "Watchdog Timer=Enabled"}, false, ":02400E00F53F7C"},
      {{"--set", "  watchdog TIMER = enabled "}, true, ":02400E00F53F7C"},
      {{"--set", "oscillator=hs", "--set", "Code Protection=Enabled", "--set", "Oscillator=LP"},
       false,
       ":02400E000000B0"},
  };
  for (const auto& c : cases) {
    const std::string in = Scratch("set.hex", original);
    const std::string other = Path("other.hex");
    std::filesystem::remove(other);
    std::vector<std::string> words{"config", in, "--device", "PIC16F84A", "--json"};
    words.insert(words.end(), c.sets.begin(), c.sets.end());
    if (c.toOther) words.insert(words.end(), {"-o", other});
    const CliRun run = Run(words);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string written = c.toOther ? other : in;
    EXPECT_NE(ReadText(written).find(c.word + "\r\n"), std::string::npos) << ReadText(written);
    if (c.toOther) {
      EXPECT_EQ(ReadText(in), original);
    }
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["written"], written);
    EXPECT_EQ(json["words"][0]["value"], "0x" + c.word.substr(11, 2) + c.word.substr(9, 2));
    EXPECT_EQ(json["settings"].size(), 4u);
    EXPECT_EQ(json["settings"][1]["name"], "Watchdog Timer");
    EXPECT_EQ(json["settings"][1]["choices"], nlohmann::json({"Disabled", "Enabled"}));
  }
}

TEST_F(HexCli, ConfigMistakesWriteNothing) {
  const std::string original = ReadText(Fixture("pic16f84a-inhx32.hex"));
  const std::string exists = Scratch("exists.hex", "keep me");
  const struct {
    std::vector<std::string> words;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"--set", "Watchdog=Enabled"},
       2,
       "korvia-cli config: no setting is named 'Watchdog'; the settings are \"Oscillator\", "
       "\"Watchdog Timer\", \"Power-up Timer\", \"Code Protection\"\n"},
      {{"--set", "Oscillator=HS", "--set", "Watchdog Timer=On"},
       2,
       "korvia-cli config: 'Watchdog Timer' has no choice 'On'; its choices are \"Disabled\", "
       "\"Enabled\"\n"},
      {{"--set", "Oscillator"},
       2,
       "korvia-cli config: --set needs NAME=CHOICE, not 'Oscillator'\n"},
      {{"--set", "Oscillator=HS", "-o", exists},
       4,
       "Confirm: File already exists. Overwrite? [no]\n"},
  };
  for (const auto& c : cases) {
    const std::string in = Scratch("keep.hex", original);
    std::vector<std::string> words{"config", in, "--device", "PIC16F84A"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CliRun run = Run(words);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadText(in), original);
  }
  EXPECT_EQ(ReadText(exists), "keep me");
  EXPECT_EQ(Run({"config", Fixture("pic16f84a-inhx32.hex")}).exitCode, 2) << "no --device";

  const CliRun absent = Run({"config", Path("absent.hex"), "--device", "PIC16F84A"});
  EXPECT_EQ(absent.exitCode, 4);
  EXPECT_EQ(absent.err, "Error: Unable to open file " + Path("absent.hex") + ".\n");
  // The JSON report says the kind of a mistake too.
  const std::string in = Scratch("keep.hex", original);
  const CliRun json =
      Run({"config", in, "--device", "PIC16F84A", "--set", "Watchdog=On", "--json"});
  EXPECT_EQ(json.exitCode, 2);
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["error"]["kind"], "usage");
  EXPECT_EQ(report["written"], nullptr);
  EXPECT_EQ(ReadText(in), original);
}

}  // namespace
}  // namespace korvia::testing
