// korvia-cli program, verify, read, blank-check, erase, info and voltages as a user runs them,
// against korvia-sim on a pseudo-terminal mapped to COM1: round trips checked with srec_cmp, the
// exact messages, the end commands the programmer receives, and the faults of a serial line.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/cli/json_messages.h"
#include "tests/cli/sim_link.h"
#include "tests/support/run_process.h"
#include "tests/support/terminal_process.h"

namespace korvia::testing {
namespace {

constexpr int kLimitMs = 20000;
const char* const kSrecCmp = "/usr/bin/srec_cmp";

std::string Fixture(const std::string& name) {
  return SourceDir() + "/tests/fixtures/hex/" + name;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Messages(const nlohmann::json& json) {
  return MessageLines(json);
}

// Starts korvia-cli with `words` in the background, its standard output into `outPath`; the
// process id, or -1.
pid_t SpawnCli(std::vector<std::string> words, const std::string& outPath) {
  words.insert(words.begin(), BinPath("korvia-cli"));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class ProgramVerbsTest : public ::testing::Test {
 protected:
  ProgramVerbsTest() : sim(Link(), Dump()) { MapOnlyCom1(Link()); }

  std::string Link() const { return dir.Dir() + "com1"; }
  std::string Dump() const { return dir.Dir() + "chip.hex"; }
  std::string Out() const { return dir.Dir() + "out.hex"; }

  ProcessResult Cli(std::vector<std::string> words) {
    words.insert(words.begin(), BinPath("korvia-cli"));
    ProcessResult result = RunProcess(words, {}, kLimitMs);
    EXPECT_FALSE(result.killed) << "korvia-cli did not end: " << result.err;
    return result;
  }
  // The command with --json; its result parsed.
  nlohmann::json CliJson(std::vector<std::string> words, int expectedExit) {
    words.push_back("--json");
    const ProcessResult result = Cli(words);
    EXPECT_EQ(result.exitCode, expectedExit) << words[0] << ": " << result.err;
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << result.out;
    return json.is_discarded() ? nlohmann::json{{"messages", nlohmann::json::array()}} : json;
  }
  std::vector<std::string> Program(const std::string& device, const std::string& file,
                                   int expectedExit = 0) {
    return Messages(CliJson({"program", file, "--device", device, "--port", "COM1"}, expectedExit));
  }

  TempDir dir;
  LinkedSim sim;
};

// --- Round trip: program, read back, compare ------------------------------------------------

struct RoundTrip {
  const char* device;
  const char* fixture;
  const char* regions;  // HEX byte ranges of the device's code, data, user ID and configuration
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.device;
}

class RoundTripTest : public ProgramVerbsTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, ReadGivesBackWhatProgramWrote) {
  if (!std::filesystem::exists(kSrecCmp)) GTEST_SKIP() << "srec_cmp not installed (srecord)";
  const RoundTrip& c = GetParam();
  const std::string source = Fixture(c.fixture);
  ASSERT_TRUE(sim.Start(c.device));
  EXPECT_EQ(Program(c.device, source),
            std::vector<std::string>{"Information: Program/Verify complete."});

  const auto read = CliJson({"read", Out(), "--device", c.device, "--port", "COM1"}, 0);
  EXPECT_EQ(read.at("file"), Out());
  EXPECT_EQ(Messages(read), std::vector<std::string>{});
  sim.Stop();

  // Every byte of the file came back; the rest of the read is the chip as the simulator holds it.
  std::vector<std::string> fileVsRead{kSrecCmp, source, "-intel", "-crop"};
  for (const auto& w : Words(c.regions)) fileVsRead.push_back(w);
  for (const auto& w : Words(Out() + " -intel -crop -within " + source + " -intel")) {
    fileVsRead.push_back(w);
  }
  const ProcessResult sameAsFile = RunProcess(fileVsRead, {}, kLimitMs);
  EXPECT_EQ(sameAsFile.exitCode, 0) << sameAsFile.err;

  std::vector<std::string> readVsChip{kSrecCmp, Out(), "-intel", "-crop"};
  for (const auto& w : Words(c.regions)) readVsChip.push_back(w);
  readVsChip.insert(readVsChip.end(), {Dump(), "-intel", "-crop"});
  for (const auto& w : Words(c.regions)) readVsChip.push_back(w);
  const ProcessResult sameAsChip = RunProcess(readVsChip, {}, kLimitMs);
  EXPECT_EQ(sameAsChip.exitCode, 0) << sameAsChip.err;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RoundTripTest,
    ::testing::Values(RoundTrip{"PIC16F84A", "pic16f84a-inhx32.hex",
                                "0 0x800 0x4200 0x4280 0x4000 0x4008 0x400E 0x4010"},
                      RoundTrip{"PIC16F877A", "pic16f877a-inhx8m.hex",
                                "0 0x4000 0x4200 0x4400 0x4000 0x4008 0x400E 0x4010"},
                      RoundTrip{"PIC18F4550", "pic18f4550-inhx32.hex",
                                "0 0x8000 0xF00000 0xF00100 0x200000 0x200008 0x300000 0x30000E"}),
    [](const auto& p) { return std::string(p.param.device); });

// --- The other verbs --------------------------------------------------------------------------

TEST_F(ProgramVerbsTest, VerifyStopsAtTheFirstDifferenceUnlessToldToGoOn) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const std::string source = Fixture("pic16f877a-inhx32.hex");
  Program("PIC16F877A", source);
  const std::vector<std::string> verify{"verify",     source,   "--device",
                                        "PIC16F877A", "--port", "COM1"};
  EXPECT_EQ(Messages(CliJson(verify, 0)),
            std::vector<std::string>{"Information: Verify complete."});

  // Word 0 on the chip is 0x018A; a file that says 0x018B differs there.
  const std::string other = dir.Write("other.hex", WordsHex(0, {0x018B})).string();
  const std::string question =
      "Confirm: Code verify error at 0000.\n018A should be 018B.\nContinue verifying?";
  auto no = CliJson({"verify", other, "--device", "PIC16F877A", "--port", "COM1"}, 1);
  EXPECT_EQ(Messages(no), std::vector<std::string>{question});
  // Going on past the difference still does not make the part equal to the file. The file has no
  // configuration word, so the image holds the configuration window's (the base value), which
  // differs from the programmed one too.
  auto yes = CliJson({"verify", other, "--device", "PIC16F877A", "--port", "COM1", "--yes"}, 1);
  EXPECT_EQ(
      Messages(yes),
      (std::vector<std::string>{
          question,
          "Confirm: Configuration verify error at 0000.\n2F0A should be 2FCF.\nContinue verifying?",
          "Information: Verify complete."}));
  EXPECT_EQ(yes.at("error").at("kind"), "operation");
  EXPECT_NE(yes.at("error").at("text").get<std::string>().find("verify errors were passed over"),
            std::string::npos);
}

TEST_F(ProgramVerbsTest, BlankCheckAndErase) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  Program("PIC16F877A", Fixture("pic16f877a-inhx32.hex"));
  const std::vector<std::string> blankCheck{"blank-check", "--device", "PIC16F877A", "--port",
                                            "COM1"};
  EXPECT_EQ(Messages(CliJson(blankCheck, 1)),
            std::vector<std::string>{"Error: Code not blank at 0000 = 018A."});
  EXPECT_EQ(Messages(CliJson({"erase", "--device", "PIC16F877A", "--port", "COM1"}, 0)),
            std::vector<std::string>{"Information: Erase Complete."});
  EXPECT_EQ(Messages(CliJson(blankCheck, 0)),
            std::vector<std::string>{"Information: This device is blank."});
  // The default erase keeps the user ID; erasing every region leaves nothing behind.
  auto all = blankCheck;
  all.insert(all.end(), {"--blank-check-regions", "all"});
  EXPECT_EQ(Messages(CliJson(all, 1)),
            std::vector<std::string>{"Error: User ID not blank at 0000 = 000A."});
  EXPECT_EQ(
      Messages(CliJson(
          {"erase", "--device", "PIC16F877A", "--port", "COM1", "--erase-regions", "all"}, 0)),
      std::vector<std::string>{"Information: Erase Complete."});
  EXPECT_EQ(Messages(CliJson(all, 0)),
            std::vector<std::string>{"Information: This device is blank."});
}

TEST_F(ProgramVerbsTest, InfoAndVoltagesOverADetectedPort) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const ProcessResult info = Cli({"info", "--device", "PIC16F877A", "--serial-only"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out,
            "Orvane Serial Programmer\n\nFirmware version is 5.8.\n\nTarget Device ID is 0E20.\n\n"
            "Target device matches selected device.\n");
  // Without --device the application's default device is selected.
  const auto other = CliJson({"info", "--serial-only"}, 0);
  EXPECT_EQ(other.at("device"), "PIC16F84A");
  EXPECT_EQ(other.at("device_id"), 0x0E20);
  EXPECT_EQ(other.at("device_id_matches"), false);
  EXPECT_NE(Messages(other).back().find("Target device does not match selected device."),
            std::string::npos);

  const auto volts = CliJson({"voltages", "--device", "PIC16F877A", "--serial-only"}, 0);
  EXPECT_EQ(volts.at("port"), "COM1");
  EXPECT_EQ(volts.at("programmer"), (nlohmann::json{{"type", 240}, {"firmware", "5.8"}}));
  EXPECT_NEAR(volts.at("voltages").at("nominal_vdd").get<double>(), 5.033, 0.0005);
  EXPECT_EQ(volts.at("voltages").at("nominal_vpp"), 13.0);
  // A serial programmer measures nothing.
  EXPECT_EQ(volts.at("voltages").at("measured_vdd"), nullptr);
  EXPECT_EQ(volts.at("voltages").at("measured_vpp"), nullptr);
}

// --- Faults -----------------------------------------------------------------------------------

struct Fault {
  const char* name;
  std::vector<std::string> simOptions;
  std::vector<std::string> verb;  // the fixture file is added to program
  int exitCode;
  std::vector<std::string> messages;
  uint64_t ends;  // 'x' commands the programmer received
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class FaultTest : public ProgramVerbsTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, ReportsOnceAndEndsTheCommand) {
  const Fault& f = GetParam();
  ASSERT_TRUE(sim.Start("PIC16F877A", f.simOptions));
  std::vector<std::string> words = f.verb;
  if (words[0] == "program") words.push_back(Fixture("pic16f877a-inhx32.hex"));
  words.insert(words.end(), {"--device", "PIC16F877A", "--port", "COM1"});
  const auto json = CliJson(words, f.exitCode);
  EXPECT_EQ(Messages(json), f.messages);
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('x'), f.ends) << sim.Stderr();
}

const std::string kBadAck = "Error: Bad acknowledge from programmer.";
const std::string kLost = "Error: Lost communication with programmer.";

INSTANTIATE_TEST_SUITE_P(
    SerialLine, FaultTest,
    ::testing::Values(
        // Refused erase: its own 'x', then the bracket's.
        Fault{"BadAckOnErase",
              {"--bad-ack", "e"},
              {"program"},
              3,
              {kBadAck, "Error: Erase failed."},
              2},
        // Refused start of the idle setup while connecting: the command never began, so it is
        // not ended either.
        Fault{"BadAckWhileConnecting", {"--bad-ack", "p"}, {"program"}, 3, {kBadAck}, 0},
        // The erase itself went through; only the closing 'x' was refused.
        Fault{"BadAckOnTheClosingEnd",
              {"--bad-ack", "x"},
              {"erase"},
              0,
              {kBadAck, "Information: Erase Complete."},
              1},
        // Hung up in the fourth code block: nothing more reaches the programmer.
        Fault{"HangUpMidProgram",
              {"--hangup-after", "300"},
              {"program"},
              3,
              {kLost, "Error: Code programming error at 1000."},
              0},
        // The same block's acknowledge never comes: both end commands are still sent.
        Fault{"ReplyLostMidProgram",
              {"--mute-after", "300"},
              {"program"},
              3,
              {kLost, "Error: Code programming error at 1000."},
              2},
        Fault{"ReplyLostMidBlankCheck", {"--mute-after", "100"}, {"blank-check"}, 3, {kLost}, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProgramVerbsTest, ASilentProgrammerIsCalledUntilTheLimitThenGivenUp) {
  ASSERT_TRUE(sim.Start("PIC16F877A", {"--silent"}));
  const auto start = std::chrono::steady_clock::now();
  const auto json = CliJson({"program", Fixture("pic16f877a-inhx32.hex"), "--device", "PIC16F877A",
                             "--port", "COM1", "--connect-timeout", "400"},
                            3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(Messages(json), std::vector<std::string>{});
  EXPECT_EQ(json.at("error"),
            (nlohmann::json{{"kind", "programmer"},
                            {"text", "the programmer on COM1 did not answer within 400 ms"}}));
  EXPECT_EQ(json.at("programmer"), nullptr);
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('x'), 0u);
}

TEST_F(ProgramVerbsTest, AFailedReadWritesNoFile) {
  ASSERT_TRUE(sim.Start("PIC16F877A", {"--mute-after", "100"}));
  const std::vector<std::string> read{"read", Out(), "--device", "PIC16F877A", "--port", "COM1"};
  const auto lost = CliJson(read, 3);
  EXPECT_EQ(Messages(lost), std::vector<std::string>{kLost});
  EXPECT_EQ(lost.at("file"), nullptr);
  EXPECT_EQ(lost.at("error").at("text"),
            "the read did not complete; " + Out() + " was not written");
  EXPECT_FALSE(std::filesystem::exists(Out()));

  // A file already there is replaced only after a Yes, and not at all by a failed read.
  dir.Write("out.hex", "earlier\n");
  ASSERT_TRUE(sim.Start("PIC16F877A", {"--hangup-after", "100"}));
  auto replace = read;
  replace.push_back("--yes");
  EXPECT_EQ(Messages(CliJson(replace, 3)),
            (std::vector<std::string>{"Confirm: File already exists. Overwrite?", kLost}));
  EXPECT_EQ(ReadText(Out()), "earlier\n");
  sim.Stop();
  const uint64_t readsBefore = sim.Counts().Count('r');

  // Without --yes the programmer is not even asked.
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const auto kept = CliJson(read, 4);
  EXPECT_EQ(Messages(kept), std::vector<std::string>{"Confirm: File already exists. Overwrite?"});
  EXPECT_EQ(ReadText(Out()), "earlier\n");
  sim.Stop();
  EXPECT_GT(readsBefore, 0u);
  EXPECT_EQ(sim.Counts().Count('*'), 0u);
}

TEST_F(ProgramVerbsTest, TheNextCommandWorksOnceTheProgrammerIsBack) {
  const std::string source = Fixture("pic16f84a-inhx32.hex");
  ASSERT_TRUE(sim.Start("PIC16F84A", {"--hangup-after", "150"}));
  Program("PIC16F84A", source, 3);
  sim.Stop();
  ASSERT_TRUE(sim.Start("PIC16F84A"));
  EXPECT_EQ(Program("PIC16F84A", source),
            std::vector<std::string>{"Information: Program/Verify complete."});
  EXPECT_EQ(Messages(CliJson({"verify", source, "--device", "PIC16F84A", "--port", "COM1"}, 0)),
            std::vector<std::string>{"Information: Verify complete."});
}

// --- Options ----------------------------------------------------------------------------------

TEST_F(ProgramVerbsTest, OptionsFromASettingsFileWithFlagsOverThem) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const std::string source = Fixture("pic16f877a-inhx32.hex");
  Program("PIC16F877A", source);  // one erase
  // The settings file turns the erase off and the blank check on, and names COM1.
  const std::string ini =
      dir.Write("Korvia.ini",
                "; Korvia.ini - 4.40 beta\r\n\r\n[Main]\r\nLeft=0\r\n\r\n[Options]\r\n"
                "EraseBeforeProgramming=0\r\nblankcheck=$1\r\nQuarnPort=8\r\n"
                "AutoPortDetect=0\r\n\r\n[Device]\r\nDevice=PIC16F877A\r\n")
          .string();
  const auto refused =
      CliJson({"program", source, "--device", "PIC16F877A", "--options-from", ini}, 1);
  EXPECT_EQ(refused.at("port"), "COM1");
  EXPECT_EQ(Messages(refused),
            std::vector<std::string>{"Confirm: Device not blank.\nProgram anyway?"});
  // A flag wins over the file: erased, then blank.
  const auto erased = CliJson(
      {"program", source, "--device", "PIC16F877A", "--options-from", ini, "--erase-before"}, 0);
  EXPECT_EQ(Messages(erased), std::vector<std::string>{"Information: Program/Verify complete."});
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('e'), 2u);
}

// The bytes of an Intel HEX file by byte address.
std::map<uint32_t, uint8_t> HexBytes(const std::string& path) {
  std::map<uint32_t, uint8_t> bytes;
  std::ifstream in(path);
  uint32_t upper = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 11 || line[0] != ':') continue;
    auto byteAt = [&line](std::size_t i) {
      return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    const uint32_t count = byteAt(0);
    const uint32_t address = byteAt(1) << 8 | byteAt(2);
    const uint32_t type = byteAt(3);
    if (type == 4) upper = (byteAt(4) << 8 | byteAt(5)) << 16;
    if (type != 0) continue;
    for (uint32_t i = 0; i < count; ++i)
      bytes[upper + address + i] = static_cast<uint8_t>(byteAt(4 + i));
  }
  return bytes;
}

TEST_F(ProgramVerbsTest, SerialNumbersComeFromOneCounterAndEachGoodPartGetsTheNext) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const std::string ini = dir.Dir() + "line1/Korvia.ini";
  const std::vector<std::string> placement{"--serial-address",
                                           "2000",
                                           "--serial-locations",
                                           "2",
                                           "--serial-prefix",
                                           "34",
                                           "--serial-msb-first",
                                           "--serial-increment",
                                           "3",
                                           "--settings",
                                           ini};
  auto program = [&](std::vector<std::string> serial, int expectedExit) {
    std::vector<std::string> words{
        "program", Fixture("pic16f877a-inhx32.hex"), "--device", "PIC16F877A", "--port", "COM1"};
    words.insert(words.end(), placement.begin(), placement.end());
    words.insert(words.end(), serial.begin(), serial.end());
    return CliJson(words, expectedExit);
  };
  const auto first = program({"--serial-number", "4660"}, 0);
  EXPECT_EQ(first.at("serial_number"), (nlohmann::json{{"used", 4660}, {"next", 4663}}));
  // The default erase keeps the user ID, so the next number cannot be written over the first:
  // the part fails and its number is given back.
  const auto failed = program({"--serial"}, 1);
  EXPECT_EQ(failed.at("serial_number"), (nlohmann::json{{"used", nullptr}, {"next", 4663}}));
  // With the user ID erased too, --serial continues from the saved counter.
  const auto second = program({"--serial", "--erase-regions", "code,data,userid,config"}, 0);
  EXPECT_EQ(second.at("serial_number"), (nlohmann::json{{"used", 4663}, {"next", 4666}}));
  sim.Stop();

  // The user ID holds the second part's number, most significant byte first, prefix 0x34.
  const auto chip = HexBytes(Dump());
  ASSERT_TRUE(chip.count(0x4003));
  EXPECT_EQ(chip.at(0x4000) | chip.at(0x4001) << 8, 0x3412);
  EXPECT_EQ(chip.at(0x4002) | chip.at(0x4003) << 8, 0x3437);
  EXPECT_NE(ReadText(ini).find("\r\nSerialNumber=4666\r\n"), std::string::npos);
  const std::string log = ReadText(dir.Dir() + "line1/SerialNumbers.log");
  EXPECT_NE(log.find("\tPIC16F877A\t4660\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tPIC16F877A\t4663\t" + Fixture("pic16f877a-inhx32.hex") + "\tfailed\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\tPIC16F877A\t4663\t" + Fixture("pic16f877a-inhx32.hex") + "\tprogrammed\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);

  // Bad values and stray flags (usage, 2), and a counter file that cannot be read or saved
  // (input, 4), are refused before the programmer is touched; a damaged file is left as it is.
  const std::string damagedText = "[SerialNumber]\r\nSerialNumber=4\x01\x02\r\n";
  const std::string damaged = dir.Write("damaged.ini", damagedText).string();
  std::filesystem::create_directory(dir.Dir() + "directory.ini");
  dir.Write("file", "");
  const struct {
    std::vector<std::string> words;
    int exitCode;
    std::string error;
  } refused[] = {
      {{"--serial-number", "12x"}, 2, "--serial-number needs a decimal number, not '12x'"},
      {{"--serial", "--serial-locations", "5"}, 2, "--serial-locations needs 1 to 4, not '5'"},
      {{"--serial", "--serial-prefix", "100"},
       2,
       "--serial-prefix needs a hexadecimal byte, not '100'"},
      {{"--serial-increment", "2"}, 2, "--serial-increment needs --serial or --serial-number"},
      {{"--serial", "--serial-msb-first", "--serial-lsb-first", "--settings", damaged},
       2,
       "--serial-msb-first and --serial-lsb-first cannot both be given"},
      {{"--serial", "--settings", damaged},
       4,
       "cannot read the serial number counter in " + damaged + "; the file was left as it is"},
      {{"--serial-number", "7", "--settings", dir.Dir() + "directory.ini"},
       4,
       "cannot read the serial number counter in " + dir.Dir() + "directory.ini"},
      {{"--serial", "--settings", dir.Dir() + "file/Korvia.ini"},
       4,
       "cannot save the serial number counter in " + dir.Dir() + "file/Korvia.ini"},
  };
  for (const auto& r : refused) {
    std::vector<std::string> words{
        "program", Fixture("pic16f877a-inhx32.hex"), "--device", "PIC16F877A", "--port", "COM1"};
    words.insert(words.end(), r.words.begin(), r.words.end());
    const ProcessResult result = Cli(words);
    EXPECT_EQ(result.exitCode, r.exitCode) << r.error;
    EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadText(damaged), damagedText);
}

// Two production lines share one counter: korvia-cli runs on COM1 and COM2 at the same moment,
// each against its own programmer, round after round with fresh chips. Every part gets its own
// number, the chip holds the number its run reports, and the log has one line per part.
TEST_F(ProgramVerbsTest, TwoRunsAtOnceNeverShareASerialNumber) {
  const std::string ini =
      dir.Write("Korvia.ini", "[SerialNumber]\r\nSerialNumber=500\r\n").string();
  LinkedSim sim2(dir.Dir() + "com2", dir.Dir() + "chip2.hex");
  setenv("KORVIA_COM2", (dir.Dir() + "com2").c_str(), 1);
  LinkedSim* sims[] = {&sim, &sim2};
  const std::string dumps[] = {Dump(), dir.Dir() + "chip2.hex"};
  constexpr int kRounds = 4;
  std::vector<int32_t> used;
  for (int round = 0; round < kRounds; ++round) {
    pid_t runs[2];
    for (int line = 0; line < 2; ++line) {
      // Replies a little late, as through a USB serial adapter: both runs have read the counter
      // file long before either reaches the chip.
      ASSERT_TRUE(sims[line]->Start("PIC16F84A", {"--turnaround-us", "300"}));
    }
    for (int line = 0; line < 2; ++line) {
      runs[line] = SpawnCli(
          {"program", Fixture("pic16f84a-inhx32.hex"), "--device", "PIC16F84A", "--port",
           line == 0 ? "COM1" : "COM2", "--serial", "--serial-increment", "7", "--serial-address",
           "2000", "--serial-locations", "2", "--settings", ini, "--json"},
          dir.Dir() + "out" + std::to_string(line));
      ASSERT_GT(runs[line], 0);
    }
    for (int line = 0; line < 2; ++line) {
      int status = 0;
      ASSERT_EQ(waitpid(runs[line], &status, 0), runs[line]);
      const std::string out = ReadText(dir.Dir() + "out" + std::to_string(line));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
      const auto json = nlohmann::json::parse(out, nullptr, false);
      ASSERT_FALSE(json.is_discarded()) << out;
      const int32_t number = json.at("serial_number").at("used").get<int32_t>();
      used.push_back(number);
      sims[line]->Stop();
      const auto chip = HexBytes(dumps[line]);
      ASSERT_TRUE(chip.count(0x4002)) << "round " << round << " line " << line;
      EXPECT_EQ(chip.at(0x4000) | chip.at(0x4002) << 8, number) << "the chip holds its number";
    }
  }
  // Every part good, so the numbers run without a gap; none twice.
  std::vector<int32_t> sorted = used;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> expected;
  for (int i = 0; i < 2 * kRounds; ++i) expected.push_back(500 + 7 * i);
  EXPECT_EQ(sorted, expected);
  EXPECT_NE(
      ReadText(ini).find("\r\nSerialNumber=" + std::to_string(500 + 7 * 2 * kRounds) + "\r\n"),
      std::string::npos)
      << ReadText(ini);

  std::istringstream log(ReadText(dir.Dir() + "SerialNumbers.log"));
  std::vector<int32_t> logged;
  for (std::string line; std::getline(log, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), 5u) << line;
    EXPECT_EQ(fields[4], "programmed") << line;
    logged.push_back(std::stoi(fields[2]));
  }
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, expected);
}

TEST_F(ProgramVerbsTest, OptionFlagsReachTheEraseAlgorithm) {
  // Algorithm 8 erases in one bulk command; with Low Voltage Erase block by block: 1024 code
  // blocks of 8 words, 256 data words one by one, the configuration word.
  struct Case {
    std::vector<std::string> flags;
    uint64_t erases;
  };
  for (const Case& c : {Case{{}, 1}, Case{{"--low-voltage-erase"}, 1024 + 256 + 1},
                        Case{{"--low-voltage-erase", "--erase-regions", "code"}, 1024}}) {
    ASSERT_TRUE(sim.Start("PIC16F877A"));
    std::vector<std::string> words{"erase", "--device", "PIC16F877A", "--port", "COM1"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(Messages(CliJson(words, 0)),
              std::vector<std::string>{"Information: Erase Complete."});
    sim.Stop();
    EXPECT_EQ(sim.Counts().Count('e'), c.erases) << sim.Stderr();
  }
}

TEST_F(ProgramVerbsTest, UsageErrorsTouchNothing) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const std::string source = Fixture("pic16f877a-inhx32.hex");
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"program", source},
           {"program", source, "--device", "PIC16F877A", "--port", "COM9"},
           {"program", source, "--device", "PIC16F877A", "--erase-before", "--no-erase-before"},
           {"read", Out(), "--device", "PIC16F877A", "--program-regions", "deviceid"},
           {"erase", "--device", "PIC16F877A", "--connect-timeout", "0"},
           {"verify", "--device", "PIC16F877A"}}) {
    const ProcessResult result = Cli(words);
    EXPECT_EQ(result.exitCode, 2) << words[0] << " " << result.err;
    EXPECT_EQ(result.out, "");
  }
  sim.Stop();
  EXPECT_EQ(sim.Counts().commands.size(), 0u) << sim.Stderr();
}

// --- One contract for every verb ---------------------------------------------------------------

// Each verb fails the same way for the same kind of trouble: the exit code of its kind, and with
// --json one object on stdout that says so. None of these reaches the programmer.
TEST_F(ProgramVerbsTest, EveryVerbReportsAFailureByItsKind) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const std::string source = Fixture("pic16f877a-inhx32.hex");
  const std::string missing = dir.Dir() + "missing.hex";
  const std::string text = dir.Write("notes.hex", "not a HEX file\n").string();
  const std::string empty = dir.Write("empty.hex", "").string();
  const std::vector<std::string> chip{"--device", "PIC16F877A", "--port", "COM1"};
  const struct {
    std::vector<std::string> words;
    int exitCode;
    const char* kind;
  } cases[] = {
      {{"program", missing}, 4, "input"},
      {{"verify", missing}, 4, "input"},
      {{"program", text}, 4, "input"},
      {{"verify", empty}, 4, "input"},
      {{"read", dir.Dir() + "no-such-dir/out.hex", "--device", "PIC16F877A", "--port", "COM1"},
       4,
       "input"},
      {{"hex-copy", "--device", "PIC16F877A", missing, Out()}, 4, "input"},
      {{"checksum", "--device", "PIC16F877A", missing}, 4, "input"},
      {{"erase", "--device", "PIC16F877A", "--options-from", dir.Dir() + "none.ini"}, 4, "input"},
      {{"program", source, "--device", "NOSUCH", "--port", "COM1"}, 5, "device"},
      {{"voltages", "--device", "NOSUCH", "--port", "COM1"}, 5, "device"},
      {{"show-device", "NOSUCH"}, 5, "device"},
      {{"erase", "--device", "PIC16F877A", "--port", "COM7"}, 3, "programmer"},
      {{"info", "--port", "COM7"}, 3, "programmer"},
      {{"read", Out(), "--device", "PIC16F877A", "--read-regions", "bogus"}, 2, "usage"},
      {{"blank-check", "--port", "COM1"}, 2, "usage"},
      {{"checksum", missing}, 2, "usage"},
      {{"list-ports", "extra"}, 2, "usage"},
      {{"no-such-verb"}, 2, "usage"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.words;
    if ((words[0] == "program" || words[0] == "verify") && words.size() == 2) {
      words.insert(words.end(), chip.begin(), chip.end());
    }
    const auto json = CliJson(words, c.exitCode);
    EXPECT_EQ(json.value("ok", true), false) << words[0];
    EXPECT_EQ(json.value("exit_code", -1), c.exitCode) << words[0];
    EXPECT_EQ(json.value("operation", nlohmann::json()),
              words[0] == "no-such-verb" ? nlohmann::json() : nlohmann::json(words[0]));
    EXPECT_TRUE(json.at("messages").is_array());
    ASSERT_TRUE(json.contains("error")) << words[0];
    EXPECT_EQ(json.at("error").at("kind"), c.kind) << words[0] << " " << json.dump();
    EXPECT_FALSE(json.at("error").at("text").get<std::string>().empty());
  }
  sim.Stop();
  EXPECT_EQ(sim.Counts().commands.size(), 0u) << sim.Stderr();
}

// An empty image is programmed when asked for by name: the chip is erased and nothing written.
TEST_F(ProgramVerbsTest, AllowEmptyProgramsAFileWithoutRecordsOnPurpose) {
  ASSERT_TRUE(sim.Start("PIC16F877A"));
  const std::string empty = dir.Write("empty.hex", "").string();
  const auto json =
      CliJson({"program", empty, "--device", "PIC16F877A", "--port", "COM1", "--allow-empty"}, 0);
  EXPECT_EQ(Messages(json), std::vector<std::string>{"Information: Program/Verify complete."});
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('e'), 1u);
}

TEST_F(ProgramVerbsTest, HelpAndVersionPrintAndSucceed) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"},
                                                {"--version"},
                                                {"program", "--help"},
                                                {"list-ports", "-h"},
                                                {"read", "x.hex", "--device", "A", "--help"}}) {
    const ProcessResult result = Cli(words);
    EXPECT_EQ(result.exitCode, 0) << words[0];
    EXPECT_NE(result.out, "") << words[0];
    EXPECT_EQ(result.err, "") << words[0];
  }
  EXPECT_NE(Cli({"erase", "--help"}).out.find("130  cancelled"), std::string::npos);
  EXPECT_EQ(Cli({}).exitCode, 2);
}

// --- Cancel -----------------------------------------------------------------------------------

TEST_F(ProgramVerbsTest, CtrlCCancelsBetweenBlocks) {
  ASSERT_TRUE(sim.Start("PIC16F877A", {"--pace"}));
  std::vector<uint16_t> words(8192);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 7 & 0x3FFF);
  const std::string full = dir.Write("full.hex", WordsHex(0, words)).string();
  const std::string outPath = dir.Dir() + "stdout";

  TerminalProcess cli({BinPath("korvia-cli"), "program", full, "--device", "PIC16F877A", "--port",
                       "COM1", "--json"},
                      {}, outPath);
  ASSERT_TRUE(cli.Started());
  // Programming all 8192 words takes seconds on a paced line; the signal comes once its progress
  // line shows.
  ASSERT_TRUE(cli.WaitFor(
      [](const std::string& err) { return err.find("Programming Code:") != std::string::npos; },
      kLimitMs))
      << cli.Err();
  cli.SignalAndContinue(SIGINT);
  EXPECT_EQ(cli.Wait(kLimitMs), 130) << cli.Err();
  const auto json = nlohmann::json::parse(ReadText(outPath), nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  EXPECT_EQ(Messages(json), std::vector<std::string>{"Information: Operation cancelled."});
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('x'), 1u);
}

// --- One program per port ----------------------------------------------------------------------

// Looks at `holds` every 10 ms until it is true; false when `limitMs` passed first.
bool PollUntil(const std::function<bool()>& holds, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    usleep(10 * 1000);
  }
  return true;
}

// The terminal's exclusive mode, as seen through a descriptor of the test's own.
int ExclusiveMode(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int exclusive = -1;
  if (fd >= 0) ioctl(fd, TIOCGEXCL, &exclusive);
  if (fd >= 0) close(fd);
  return exclusive;
}

TEST_F(ProgramVerbsTest, APortInUseIsBusyAndAKilledRunLeavesItFree) {
  // A read of the whole chip on a paced line takes seconds and erases nothing, so every erase the
  // programmer sees comes from the runs after it.
  ASSERT_TRUE(sim.Start("PIC16F877A", {"--pace"}));
  const pid_t first =
      SpawnCli({"read", dir.Dir() + "first.hex", "--device", "PIC16F877A", "--port", "COM1"},
               dir.Dir() + "first");
  ASSERT_GT(first, 0);
  // The first run is under way once the port is in exclusive mode.
  ASSERT_TRUE(PollUntil([&] { return ExclusiveMode(Link()) == 1; }, kLimitMs));

  // A second run, even as root, is told the port is taken and sends nothing.
  const std::string busy =
      "Error: Programmer port COM1 (" + Link() + ") is busy: another program is using it.";
  EXPECT_EQ(Messages(CliJson({"erase", "--device", "PIC16F877A", "--port", "COM1"}, 3)),
            std::vector<std::string>{busy});

  ASSERT_EQ(kill(first, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  // The kernel dropped the dead run's lock; the terminal's leftover exclusive mode, which would
  // refuse every user but root, is cleared by the programmer's end once the line is quiet.
  EXPECT_TRUE(PollUntil([&] { return ExclusiveMode(Link()) == 0; }, kLimitMs));
  EXPECT_EQ(Messages(CliJson({"erase", "--device", "PIC16F877A", "--port", "COM1"}, 0)),
            std::vector<std::string>{"Information: Erase Complete."});
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('e'), 1u) << "the busy run sent nothing";
}

}  // namespace
}  // namespace korvia::testing
