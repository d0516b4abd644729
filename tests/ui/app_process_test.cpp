// The application as a process: it starts offscreen and stays up, and a fatal command line ends
// it with exit code 1.
#include <gtest/gtest.h>

#include "tests/support/run_process.h"

namespace korvia {
namespace {

using testing::BinPath;
using testing::RunProcess;

const std::vector<std::string> kOffscreen{"QT_QPA_PLATFORM=offscreen"};

TEST(AppProcess, StartsUnattendedAndStaysUp) {
  const auto result = RunProcess({BinPath("korvia"), "-n", "-q2", "-dPIC16F84A"}, kOffscreen, 1500);
  EXPECT_TRUE(result.killed) << "exited early with " << result.exitCode << ": " << result.err;
}

TEST(AppProcess, OverLongCommandLineWordEndsWithExitCodeOne) {
  const auto result =
      RunProcess({BinPath("korvia"), "-n", "-q2", std::string(251, 'x')}, kOffscreen, 10000);
  EXPECT_FALSE(result.killed);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Command line parameter too long."), std::string::npos);
}

}  // namespace
}  // namespace korvia
