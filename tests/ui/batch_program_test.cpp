// The application as a production line runs it: "korvia -n -q2 -a8 -dPIC16F877A -p -x FILE"
// with COM1 on korvia-sim. It programs, verifies and exits 0; a fault ends it with the exit code
// of its kind and the reason on stderr instead of a box nobody will click.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/sim_link.h"
#include "tests/support/run_process.h"

namespace korvia::testing {
namespace {

constexpr int kLimitMs = 20000;
const char* const kSrecCmp = "/usr/bin/srec_cmp";
const char* const kDevice = "PIC16F877A";
// HEX byte ranges of the device's code, data EEPROM, user ID and configuration.
const char* const kRegions[] = {"0",      "0x4000", "0x4200", "0x4400",
                                "0x4000", "0x4008", "0x400E", "0x4010"};

class BatchProgramTest : public ::testing::Test {
 protected:
  BatchProgramTest() : sim(dir.Dir() + "com1", Dump()) {
    MapOnlyCom1(dir.Dir() + "com1");
    // A program directory of its own, so nothing the run writes lands in the build.
    std::filesystem::create_directory(ProgramDir());
    std::filesystem::copy_file(BinPath("korvia"), ProgramDir() + "korvia");
    std::filesystem::copy_file(BinPath(std::string(kDevice) + ".qdf"),
                               ProgramDir() + kDevice + ".qdf");
  }
  std::string ProgramDir() const { return dir.Dir() + "program/"; }
  std::string Dump() const { return dir.Dir() + "chip.hex"; }
  std::string Firmware() const { return SourceDir() + "/tests/fixtures/hex/pic16f877a-inhx32.hex"; }

  ProcessResult RunBatch(const std::string& file = "", const std::string& device = kDevice) {
    return RunProcess({ProgramDir() + "korvia", "-n", "-q2", "-a8", "-d" + device, "-p", "-x",
                       file.empty() ? Firmware() : file},
                      {"QT_QPA_PLATFORM=offscreen"}, kLimitMs);
  }

  TempDir dir;
  LinkedSim sim;
};

TEST_F(BatchProgramTest, ProgramsVerifiesAndExits) {
  ASSERT_TRUE(sim.Start(kDevice));
  const ProcessResult result = RunBatch();
  EXPECT_FALSE(result.killed);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  sim.Stop();
  EXPECT_EQ(sim.Counts().Count('e'), 1u) << sim.Stderr();
  EXPECT_EQ(sim.Counts().Count('x'), 1u) << sim.Stderr();

  if (!std::filesystem::exists(kSrecCmp)) GTEST_SKIP() << "srec_cmp not installed (srecord)";
  // Every byte of the file is on the chip.
  std::vector<std::string> compare{kSrecCmp, Firmware(), "-intel", "-crop"};
  compare.insert(compare.end(), std::begin(kRegions), std::end(kRegions));
  compare.insert(compare.end(), {Dump(), "-intel", "-crop", "-within", Firmware(), "-intel"});
  const ProcessResult same = RunProcess(compare, {}, kLimitMs);
  EXPECT_EQ(same.exitCode, 0) << same.err;
}

struct Fault {
  const char* name;
  std::vector<std::string> simOptions;
  int exitCode;
  const char* message;     // logged on stderr although no box is shown
  bool reachesProgrammer;  // false: the run stopped before anything was sent
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class BatchFaultTest : public BatchProgramTest, public ::testing::WithParamInterface<Fault> {
 protected:
  // The file or device each input fault names; the firmware and the device otherwise.
  ProcessResult RunFault(const std::string& name) {
    if (name == "MissingFile") return RunBatch(dir.Dir() + "missing.hex");
    if (name == "FileWithoutRecords") {
      return RunBatch(dir.Write("notes.hex", "no records here\n").string());
    }
    if (name == "DeviceWithoutRegions") {
      dir.Write("program/EMPTY.qdf", "; no regions\n");
      return RunBatch("", "EMPTY");
    }
    return RunBatch();
  }
};

TEST_P(BatchFaultTest, EndsWithTheExitCodeOfItsKind) {
  const Fault& f = GetParam();
  ASSERT_TRUE(sim.Start(kDevice, f.simOptions));
  const ProcessResult result = RunFault(f.name);
  EXPECT_FALSE(result.killed) << "the application did not end";
  EXPECT_EQ(result.exitCode, f.exitCode) << result.err;
  EXPECT_NE(result.err.find(f.message), std::string::npos) << result.err;
  sim.Stop();
  EXPECT_EQ(sim.Counts().received > 0, f.reachesProgrammer) << sim.Stderr();
  if (!f.reachesProgrammer) {
    EXPECT_EQ(sim.Counts().Count('e'), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BatchFaultTest,
    ::testing::Values(
        Fault{
            "RefusedErase", {"--bad-ack", "e"}, 3, "Error: Bad acknowledge from programmer.", true},
        Fault{"HangUp", {"--hangup-after", "300"}, 3, "Lost communication with programmer.", true},
        // Called for the unattended limit, then given up; the reason is still written.
        Fault{"Silent",
              {"--silent"},
              3,
              "Error: the programmer on COM1 did not answer within 10000 ms",
              true},
        Fault{"MissingFile", {}, 4, "Error: Unable to open file ", false},
        Fault{"FileWithoutRecords",
              {},
              4,
              "Confirm: The memory image holds no data from a file.\nProgram anyway?",
              false},
        Fault{"DeviceWithoutRegions", {}, 5, "Error: No Region specified in device file ", false}),
    [](const auto& p) { return std::string(p.param.name); });

// Asked for help or the version, the application prints and ends without a display.
TEST(ApplicationInformation, HelpAndVersionPrintAndExitZero) {
  for (const char* word : {"--help", "--version"}) {
    const ProcessResult result =
        RunProcess({BinPath("korvia"), word}, {"DISPLAY=", "WAYLAND_DISPLAY="}, kLimitMs);
    EXPECT_EQ(result.exitCode, 0) << word << result.err;
    EXPECT_EQ(result.err, "") << word;
    EXPECT_NE(result.out.find(std::string(word) == "--help" ? "130  cancelled" : "korvia 4.40"),
              std::string::npos)
        << result.out;
  }
}

}  // namespace
}  // namespace korvia::testing
