// The application as a production line runs it: "korvia -n -q2 -a8 -dPIC16F877A -p -x FILE"
// with COM1 on korvia-sim. It programs, verifies and exits 0; a programmer fault ends it with
// the failed-program exit code instead of a box nobody will click.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup.h"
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

  ProcessResult RunBatch() {
    return RunProcess({ProgramDir() + "korvia", "-n", "-q2", "-a8", std::string("-d") + kDevice,
                       "-p", "-x", Firmware()},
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
  const char* message;  // logged on stderr although no box is shown
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class BatchFaultTest : public BatchProgramTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(BatchFaultTest, EndsWithTheFailedProgramExitCode) {
  ASSERT_TRUE(sim.Start(kDevice, GetParam().simOptions));
  const ProcessResult result = RunBatch();
  EXPECT_FALSE(result.killed) << "the application did not end";
  EXPECT_EQ(result.exitCode, kProgramFailedExitCode) << result.err;
  if (GetParam().message[0] != '\0') {
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programmer, BatchFaultTest,
    ::testing::Values(
        Fault{"RefusedErase", {"--bad-ack", "e"}, "Erase failed."},
        Fault{"HangUp", {"--hangup-after", "300"}, "Lost communication with programmer."},
        // Called for the unattended limit, then given up.
        Fault{"Silent", {"--silent"}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvia::testing
