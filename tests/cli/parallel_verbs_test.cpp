// korvia-cli on a parallel-port programmer: the simulated-chip port-I/O library loaded through
// KORVIA_PORTIO on LPT1, with the chip KORVIA_SIM_TARGET names (or none).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/app_context.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "tests/cli/json_messages.h"
#include "tests/support/paths.h"
#include "tests/support/run_process.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_process.h"

namespace korvia::testing {
namespace {

constexpr int kLimitMs = 60000;

struct CliRun {
  int exitCode;
  nlohmann::json json;
  std::string err;
};

class ParallelVerbsTest : public ::testing::Test {
 protected:
  // Runs korvia-cli on LPT1 with the chip `target` ("" for none).
  // Questions are answered Yes.
  CliRun Cli(std::vector<std::string> words, const std::string& target,
             std::vector<std::string> environment = {}) {
    words.insert(words.begin(), BinPath("korvia-cli"));
    words.insert(words.end(), {"--port", "LPT1", "--json", "--yes"});
    environment.push_back("KORVIA_PORTIO=" + BinDir() + "/libkorvia-portio-sim.so");
    environment.push_back("KORVIA_SIM_TARGET=" + target);
    const ProcessResult result = RunProcess(words, environment, kLimitMs);
    EXPECT_FALSE(result.killed) << result.err;
    auto json = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << result.out << result.err;
    return {result.exitCode, json, result.err};
  }
  static std::vector<std::string> Messages(const nlohmann::json& json) {
    return MessageLines(json);
  }

  TempDir dir;
};

// One simulated chip on one bench: while another process has it (here the test, holding its
// lock as a second korvia-cli would), the programmer's port is busy, the chip's state file is
// not touched, and once it is free the same command programs the chip.
TEST_F(ParallelVerbsTest, AChipAnotherProcessHoldsLeavesThePortBusyAndTheStateAlone) {
  const std::string state = dir.Dir() + "chip.hex";
  const std::string target = "PIC16F84A:" + state;
  const std::string image = SourceDir() + "/tests/fixtures/hex/pic16f84a-inhx8m.hex";
  auto ReadFile = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(Cli({"program", image, "--device", "PIC16F84A"}, target).exitCode, 0);
  const auto written = std::filesystem::last_write_time(state);
  const std::string before = ReadFile(state);

  const int lock = open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const CliRun busy = Cli({"erase", "--device", "PIC16F84A"}, target);
  EXPECT_EQ(busy.exitCode, 3) << busy.err;
  EXPECT_EQ(busy.json["error"]["text"],
            "Programmer port LPT1 is busy: another program is using it.");
  EXPECT_EQ(ReadFile(state), before);
  EXPECT_EQ(std::filesystem::last_write_time(state), written);
  close(lock);

  const CliRun freed = Cli({"verify", image, "--device", "PIC16F84A"}, target);
  EXPECT_EQ(freed.exitCode, 0) << freed.err;
}

// A device's description and memory image, as the program holds them.
class DeviceImage {
 public:
  explicit DeviceImage(const std::string& device) {
    ctx.ProgramDirectory = BinDir() + "/";
    ctx.selected.deviceBoxText = device;
    loaded_ = OpenDeviceFile(ctx, true);
  }
  bool Loaded() const { return loaded_; }
  const RegionRecord* Region(RegionType type) const {
    const DeviceRecord& device = ctx.selected.device;
    for (int r = 0; r < device.RegionCount; ++r) {
      if (device.Regions[static_cast<std::size_t>(r)].Type == type) {
        return &device.Regions[static_cast<std::size_t>(r)];
      }
    }
    return nullptr;
  }
  // The words of a region as the image holds them (NoData where it holds none).
  std::vector<int32_t> Words(RegionType type) const {
    std::vector<int32_t> words;
    if (const RegionRecord* region = Region(type)) {
      for (int32_t i = 0; i < region->Size; ++i) {
        words.push_back(ctx.selected.image.ReadWord(RegionWordAddress(*region, i)));
      }
    }
    return words;
  }

  ScriptedHost host;
  AppContext ctx{host};

 private:
  bool loaded_ = false;
};

// A state file that is no regular file (a FIFO nobody writes, a device) would never end a read:
// the chip runs without keeping its state, says so, and makes nothing beside it.
TEST_F(ParallelVerbsTest, AStateThatIsNoRegularFileIsNotKept) {
  const std::string fifo = dir.Dir() + "state.hex";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const CliRun run = Cli({"erase", "--device", "PIC16F84A"}, "PIC16F84A:" + fifo);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find(fifo + " is not a regular file"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(fifo + ".lock"));
}

// A HEX file for a device: the first and the last words of its code, data and user-ID regions
// (or, with `everyWord`, all of them) with a pattern of the region's bits, never the erased
// value. (The gpasm-built files cover the configuration.) The last words reach the end of
// program memory, which on J parts and PIC24FJ shares its write block with the flash
// configuration words.
std::string GeneratedImage(const std::string& device, const std::string& path,
                           bool everyWord = false) {
  DeviceImage image(device);
  if (!image.Loaded()) return {};
  for (const RegionType type : {RegionType::CODE, RegionType::DATA, RegionType::UID}) {
    const RegionRecord* region = image.Region(type);
    if (region == nullptr) continue;
    for (int32_t i = 0; i < region->Size;
         i = i == 79 && !everyWord ? std::max(80, region->Size - 8) : i + 1) {
      int32_t value = static_cast<int32_t>((static_cast<uint32_t>(i) * 0x9E3779u + 0x2461u) &
                                           static_cast<uint32_t>(region->Mask));
      if (value == region->Mask) value ^= 1;
      image.ctx.selected.image.WriteWord(RegionWordAddress(*region, i), value);
    }
  }
  return WriteHexFile(image.ctx, path, false, false) ? path : std::string();
}

struct RoundTrip {
  const char* device;
  const char* fixture;  // a gpasm-built file, or null for a generated image
};

class ParallelRoundTrip : public ParallelVerbsTest,
                          public ::testing::WithParamInterface<RoundTrip> {};

// Program (erase, program, verify, configuration last), then read the chip back into a file that
// holds every byte of the source.
TEST_P(ParallelRoundTrip, ProgramsVerifiesAndReadsBackTheFile) {
  const RoundTrip& c = GetParam();
  const std::string source = c.fixture != nullptr
                                 ? SourceDir() + "/tests/fixtures/hex/" + c.fixture
                                 : GeneratedImage(c.device, dir.Dir() + "source.hex");
  ASSERT_FALSE(source.empty());
  const std::string target = std::string(c.device) + ":" + dir.Dir() + "chip.hex";
  const std::string log = dir.Dir() + "violations.log";
  const CliRun program =
      Cli({"program", source, "--device", c.device}, target, {"KORVIA_SIM_LOG=" + log});
  EXPECT_EQ(program.exitCode, 0) << program.err;
  EXPECT_EQ(Messages(program.json),
            std::vector<std::string>{"Information: Program/Verify complete."});
  const std::string out = dir.Dir() + "out.hex";
  const CliRun read = Cli({"read", out, "--device", c.device}, target, {"KORVIA_SIM_LOG=" + log});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  const ProcessResult compare =
      RunProcess({SourceDir() + "/scripts/hex-contains", out, source}, {}, kLimitMs);
  EXPECT_EQ(compare.exitCode, 0) << compare.out << compare.err;
  // Every write and erase held its time, and every keyed entry sent its key.
  std::ifstream violations(log);
  std::string logged;
  for (std::string line; std::getline(violations, line);) logged += line + "\n";
  EXPECT_EQ(logged, "") << "the chip logged timing or protocol violations";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCore, ParallelRoundTrip,
    ::testing::Values(RoundTrip{"PIC16F84A", "pic16f84a-inhx8m.hex"},
                      RoundTrip{"PIC16F877A", "pic16f877a-inhx8m.hex"},
                      RoundTrip{"PIC18F4550", "pic18f4550-inhx32.hex"},
                      RoundTrip{"PIC12F675", nullptr}, RoundTrip{"PIC16F628A", nullptr},
                      RoundTrip{"PIC16HV785", nullptr}, RoundTrip{"PIC16LF722", nullptr},
                      RoundTrip{"PIC17C752", nullptr}, RoundTrip{"PIC18F252", nullptr},
                      RoundTrip{"PIC18F2550", nullptr}, RoundTrip{"PIC18F45J10", nullptr},
                      RoundTrip{"PIC18F45K20", nullptr}, RoundTrip{"PIC18F6310", nullptr},
                      RoundTrip{"dsPIC30F1010", nullptr}, RoundTrip{"dsPIC30F2010", nullptr},
                      RoundTrip{"dsPIC33FJ32GP202", nullptr}, RoundTrip{"PIC24FJ128GA006", nullptr},
                      RoundTrip{"PIC16F54", nullptr}),
    [](const auto& param) { return std::string(param.param.device); });

struct EraseCase {
  const char* name;
  const char* device;
  std::vector<std::string> flags;  // the erase's own options
  const char* blank;               // regions the erase leaves blank
  const char* kept;                // regions it leaves as they were ("" for none)
};

class ParallelErase : public ParallelVerbsTest, public ::testing::WithParamInterface<EraseCase> {};

// The chip is programmed, its kept regions read, then erased: the erased regions blank-check
// and the kept ones still verify.
TEST_P(ParallelErase, BlanksTheSelectedRegionsAndKeepsTheRest) {
  const EraseCase& c = GetParam();
  const std::string source = GeneratedImage(c.device, dir.Dir() + "source.hex");
  ASSERT_FALSE(source.empty());
  const std::string target = std::string(c.device) + ":" + dir.Dir() + "chip.hex";
  const std::string before = dir.Dir() + "before.hex";
  ASSERT_EQ(Cli({"program", source, "--device", c.device}, target).exitCode, 0);
  const std::string kept = c.kept;
  if (!kept.empty()) {
    ASSERT_EQ(Cli({"read", before, "--device", c.device, "--read-regions", kept}, target).exitCode,
              0);
  }
  std::vector<std::string> erase{"erase", "--device", c.device};
  erase.insert(erase.end(), c.flags.begin(), c.flags.end());
  const CliRun erased = Cli(erase, target);
  EXPECT_EQ(erased.exitCode, 0) << erased.err;
  EXPECT_EQ(Messages(erased.json), std::vector<std::string>{"Information: Erase Complete."});
  const CliRun blank =
      Cli({"blank-check", "--device", c.device, "--blank-check-regions", c.blank}, target);
  EXPECT_EQ(Messages(blank.json), std::vector<std::string>{"Information: This device is blank."});
  if (!kept.empty()) {
    const CliRun verify =
        Cli({"verify", before, "--device", c.device, "--verify-regions", kept}, target);
    EXPECT_EQ(Messages(verify.json), std::vector<std::string>{"Information: Verify complete."});
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryAlgorithm, ParallelErase,
    ::testing::Values(
        EraseCase{"alg5_keeps_calibration",
                  "PIC12F675",
                  {"--erase-regions", "code,data"},
                  "code,data",
                  "calibration"},
        EraseCase{"alg7", "PIC16F84A", {"--erase-regions", "code,data"}, "code,data", "userid"},
        EraseCase{"alg8", "PIC16F877A", {"--erase-regions", "code,data"}, "code,data", "userid"},
        EraseCase{"alg8_low_voltage",
                  "PIC16F877A",
                  {"--erase-regions", "code", "--low-voltage-erase"},
                  "code",
                  "data,userid"},
        EraseCase{"alg8_chip",
                  "PIC16F877A",
                  {"--erase-regions", "code,data,userid"},
                  "code,data,userid",
                  ""},
        EraseCase{"alg9", "PIC16F628A", {"--erase-regions", "code,data"}, "code,data", "userid"},
        EraseCase{"alg9_low_voltage",
                  "PIC16F628A",
                  {"--erase-regions", "code", "--low-voltage-erase"},
                  "code",
                  "data,userid"},
        EraseCase{"alg14", "PIC16LF722", {"--erase-regions", "code"}, "code", "userid"},
        EraseCase{"alg3", "PIC18F252", {"--erase-regions", "code"}, "code", "data,userid"},
        EraseCase{"alg11", "PIC18F4550", {"--erase-regions", "code"}, "code", "data,userid"},
        EraseCase{"alg11_low_voltage",
                  "PIC18F4550",
                  {"--erase-regions", "code,data", "--low-voltage-erase"},
                  "code,data",
                  "userid"},
        EraseCase{"alg16", "PIC18F45K20", {"--erase-regions", "code,data"}, "code,data", "userid"},
        EraseCase{"alg12", "PIC18F6310", {"--erase-regions", "code"}, "code,userid", ""},
        EraseCase{"alg13", "PIC18F45J10", {"--erase-regions", "code"}, "code", ""},
        EraseCase{"alg30", "dsPIC30F2010", {"--erase-regions", "code"}, "code,data", ""},
        EraseCase{"alg30_low_voltage",
                  "dsPIC30F2010",
                  {"--erase-regions", "data", "--low-voltage-erase"},
                  "data",
                  "code"},
        EraseCase{"alg31", "dsPIC30F1010", {"--erase-regions", "code"}, "code", ""},
        EraseCase{"alg33", "dsPIC33FJ32GP202", {"--erase-regions", "code"}, "code,userid", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// Detection finds each probe device and, through its family's probe, a device that is none.
TEST_F(ParallelVerbsTest, DetectFindsEveryDeviceWithAnId) {
  for (const char* device :
       {"dsPIC33FJ32GP202", "PIC18F45J10", "dsPIC30F1010", "PIC18F45K20", "PIC16LF722",
        "PIC16HV785", "PIC18F6310", "PIC16F877A", "dsPIC30F2010", "PIC16F628A", "PIC16F84A",
        "PIC12F675", "PIC18F4550", "PIC18F2550", "PIC18F252"}) {
    const CliRun run = Cli({"detect"}, device);
    EXPECT_EQ(run.exitCode, 0) << device << ": " << run.err;
    EXPECT_EQ(run.json.value("found", nlohmann::json()), device);
    EXPECT_EQ(run.json.value("device", ""), device);
  }
}

struct FaultCase {
  const char* name;
  std::vector<std::string> environment;
  const char* message;
};

class ParallelFaults : public ParallelVerbsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ParallelFaults, ProgramReportsWhatWentWrong) {
  const CliRun run = Cli({"program", SourceDir() + "/tests/fixtures/hex/pic16f877a-inhx8m.hex",
                          "--device", "PIC16F877A"},
                         "PIC16F877A", GetParam().environment);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Messages(run.json), std::vector<std::string>{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(
    Chip, ParallelFaults,
    ::testing::Values(FaultCase{"wrong_id",
                                {"KORVIA_SIM_DEVICE_ID=0x1060"},
                                "Error: Target device does not match selected device."},
                      FaultCase{"no_vpp",
                                {"KORVIA_SIM_NO_VPP=1"},
                                "Error: Target device does not match selected device."},
                      FaultCase{"stuck_code_bit",
                                {"KORVIA_SIM_STUCK=CODE:0x0001:1"},
                                "Error: Code programming error at 0008."}),
    [](const auto& param) { return std::string(param.param.name); });

// A copy of the device's description for the chip on the lines, whose `region` takes a write only
// when it is held for 100 s: cells that no longer program. No programmer holds a write that long,
// so each write there fails however late the machine runs the program, which keeps the shipped
// description.
std::string SlowCells(TempDir& dir, const std::string& device, const std::string& region) {
  const std::string path = dir.Dir() + device + "-slow.qdf";
  std::ifstream in(BinDir() + "/" + device + ".qdf");
  std::ofstream out(path);
  bool inRegion = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Region=", 0) == 0) inRegion = line == "Region=" + region;
    out << (inRegion && line.find("ProgTime=") != std::string::npos ? "  ProgTime=100000000" : line)
        << "\n";
  }
  return path;
}

// A write the chip does not take is reported with its address, never taken for written.
TEST_F(ParallelVerbsTest, AWriteTheChipDoesNotTakeIsReportedAsAProgrammingError) {
  const std::string log = dir.Dir() + "violations.log";
  const CliRun run = Cli({"program", SourceDir() + "/tests/fixtures/hex/pic16f84a-inhx8m.hex",
                          "--device", "PIC16F84A"},
                         SlowCells(dir, "PIC16F84A", "CODE"), {"KORVIA_SIM_LOG=" + log});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Messages(run.json), std::vector<std::string>{"Error: Code programming error at 0000."});
  std::ifstream violations(log);
  std::string first;
  std::getline(violations, first);
  EXPECT_NE(first.find("needs 100000000 us: not done"), std::string::npos) << first;
}

// Calibration kept across an erase must be written back; a write-back that fails is reported.
TEST_F(ParallelVerbsTest, AFailedCalibrationRestoreIsReported) {
  const CliRun run = Cli({"erase", "--device", "PIC12F675"}, SlowCells(dir, "PIC12F675", "CALIB"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Messages(run.json), (std::vector<std::string>{"Error: Calibration programming error.",
                                                          "Error: Erase failed."}));
}

// The last percentage a progress line with `caption` shows in `err`, or -1.
int LastPercent(const std::string& err, const std::string& caption) {
  const std::size_t at = err.rfind(caption + ":");
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + caption.size() + 1);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ParallelCancel : public ParallelVerbsTest,
                       public ::testing::WithParamInterface<const char*> {};

// On a terminal every progress line names what is under way: no line is drawn for a window
// that is not shown yet (the erase sets its first position before it shows its window).
TEST_F(ParallelVerbsTest, EveryProgressLineOnATerminalNamesWhatIsUnderWay) {
  const std::string out = dir.Dir() + "out.json";
  TerminalProcess cli({BinPath("korvia-cli"), "erase", "--device", "PIC16F84A", "--port", "LPT1",
                       "--json", "--yes"},
                      {"KORVIA_PORTIO=" + BinDir() + "/libkorvia-portio-sim.so",
                       "KORVIA_SIM_TARGET=PIC16F84A:" + dir.Dir() + "chip.hex"},
                      out);
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.Wait(kLimitMs), 0) << cli.Err();
  EXPECT_NE(cli.Err().find("Erasing: 100%"), std::string::npos) << cli.Err();
  EXPECT_EQ(cli.Err().find("\r:"), std::string::npos) << cli.Err();
}

// Ctrl+C while a part is programmed: the program stops after the block under way, powers the
// target down, says it was cancelled and exits with 130; nothing reports success.
TEST_P(ParallelCancel, CtrlCStopsProgrammingAfterTheBlockUnderWayAndPowersTheTargetDown) {
  const std::string device = GetParam();
  const std::string source = GeneratedImage(device, dir.Dir() + "full.hex", true);
  ASSERT_FALSE(source.empty());
  const std::string chip = dir.Dir() + "chip.hex";
  const std::string log = dir.Dir() + "violations.log";
  const std::string out = dir.Dir() + "out.json";
  TerminalProcess cli({BinPath("korvia-cli"), "program", source, "--device", device, "--port",
                       "LPT1", "--json", "--yes"},
                      {"KORVIA_PORTIO=" + BinDir() + "/libkorvia-portio-sim.so",
                       "KORVIA_SIM_TARGET=" + device + ":" + chip, "KORVIA_SIM_LOG=" + log},
                      out);
  ASSERT_TRUE(cli.Started());
  // Programming is under way once the code's progress line passes 2 %. The program is stopped
  // there and Ctrl+C is the first thing it handles when it goes on, so the last line it drew
  // says where it stood.
  const std::string caption = "Programming Code";
  ASSERT_TRUE(
      cli.WaitFor([&](const std::string& err) { return LastPercent(err, caption) >= 2; }, kLimitMs))
      << cli.Err();
  ASSERT_TRUE(cli.Freeze()) << cli.Err();
  const int shown = LastPercent(cli.Err(), caption);
  cli.SignalAndContinue(SIGINT);
  EXPECT_EQ(cli.Wait(kLimitMs), 130) << cli.Err();

  const auto json = nlohmann::json::parse(ReadText(out), nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << ReadText(out);
  EXPECT_EQ(json.at("ok"), false);
  EXPECT_EQ(json.at("error").at("kind"), "cancelled");
  EXPECT_EQ(Messages(json), std::vector<std::string>{"Information: Operation cancelled."});
  EXPECT_NE(cli.Err().find("Information: Operation cancelled."), std::string::npos) << cli.Err();
  EXPECT_EQ(cli.Err().find("complete"), std::string::npos) << cli.Err();
  // No hold was cut short, and the driver closed with the target unpowered, out of programming
  // mode and without the programming voltage (the library logs any of them).
  EXPECT_EQ(ReadText(log), "");

  // The chip's state file (written when the driver closed) holds the code programmed up to where
  // the program stopped, and nothing after it.
  DeviceImage state(device);
  ASSERT_TRUE(state.Loaded());
  ASSERT_TRUE(ReadHexFile(state.ctx, chip));
  DeviceImage wanted(device);
  ASSERT_TRUE(ReadHexFile(wanted.ctx, source));
  const std::vector<int32_t> words = state.Words(RegionType::CODE);
  const std::vector<int32_t> file = wanted.Words(RegionType::CODE);
  const RegionRecord& code = *state.Region(RegionType::CODE);
  ASSERT_EQ(words.size(), static_cast<std::size_t>(code.Size));
  std::size_t programmed = 0;
  while (programmed < words.size() && words[programmed] == file[programmed]) ++programmed;
  EXPECT_EQ(
      std::count(words.begin() + static_cast<std::ptrdiff_t>(programmed), words.end(), code.Mask),
      static_cast<std::ptrdiff_t>(words.size() - programmed))
      << "words after the first one not programmed are not blank";
  // After each block the line shows 1 + 100 x (the block's first word) / (the region's words).
  // The block that first showed the last percentage had been written; the one that would show
  // the next was at most under way, and the program went no further.
  const auto size = static_cast<std::size_t>(code.Size);
  const auto block = static_cast<std::size_t>(code.BlockSize);
  auto firstBlockShowing = [&](int percent) {
    std::size_t first = 0;
    while (first < size && static_cast<int>(first * 100 / size) + 1 < percent) first += block;
    return first;
  };
  EXPECT_GE(programmed, std::min(size, firstBlockShowing(shown) + block)) << cli.Err();
  EXPECT_LE(programmed, std::min(size, firstBlockShowing(shown + 1) + block)) << cli.Err();
}

// A part of 49152 code words in 1536 blocks, and one of 64 blocks, each of which draws a
// percentage of its own, so there the block the program stood in is known exactly. Both run on
// the programmer's 5 V supply.
INSTANTIATE_TEST_SUITE_P(Parts, ParallelCancel, ::testing::Values("dsPIC30F6014A", "dsPIC30F1010"),
                         [](const auto& param) { return std::string(param.param); });

// Automatic port detection settles on the parallel port where the programmer answers.
TEST_F(ParallelVerbsTest, AutoSettlesOnTheParallelPort) {
  const ProcessResult result =
      RunProcess({BinPath("korvia-cli"), "info", "--device", "PIC16F84A", "--json"},
                 {"KORVIA_COM_SCAN=0", "KORVIA_PORTIO=" + BinDir() + "/libkorvia-portio-sim.so",
                  "KORVIA_SIM_TARGET=PIC16F84A"},
                 kLimitMs);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << result.out;
  EXPECT_EQ(json.at("port"), "LPT1");
  EXPECT_EQ(Messages(json), std::vector<std::string>{"Information: Orvane QUARN Programmer\n\n"
                                                     "Target Device ID is 0560.\n\nTarget "
                                                     "device matches selected device."});
}

TEST_F(ParallelVerbsTest, DetectWithNoChipOnTheLinesCannotReadTheId) {
  const CliRun run = Cli({"detect"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.json.at("found"), nullptr);
  EXPECT_EQ(run.json.at("device_id"), nullptr);
  EXPECT_EQ(run.json.at("device"), "PIC16F84A");  // the device selected before stays
  EXPECT_EQ(Messages(run.json),
            (std::vector<std::string>{"Confirm: May result in erasure or lock-out of target "
                                      "device.\nCaution advised.  Continue?",
                                      "Error: Cannot read target Device ID."}));
}

TEST_F(ParallelVerbsTest, DetectAsksFirstAndDoesNothingWithoutYes) {
  const ProcessResult result = RunProcess(
      {BinPath("korvia-cli"), "detect", "--port", "LPT1"},
      {"KORVIA_PORTIO=libkorvia-portio-sim.so", "KORVIA_SIM_TARGET=PIC16F877A"}, kLimitMs);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("detection needs --yes"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace korvia::testing
