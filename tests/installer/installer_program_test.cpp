// korvia-installer as a user runs it without a window, against a scratch root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/access_installer.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/run_process.h"

namespace korvia::testing {
namespace {

ProcessResult RunInstaller(const FakeRoot& root, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "-u",
                                   "DISPLAY",
                                   "-u",
                                   "WAYLAND_DISPLAY",
                                   "KORVIA_INSTALLER_ROOT=" + root.Root().string(),
                                   BinPath("korvia-installer")};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunProcess(argv, {}, 30000);
}

TEST(InstallerProgram, InstallIsSilentRemoveSaysSoAndFailuresGoToStderr) {
  FakeRoot root({});
  const ProcessResult install = RunInstaller(root, {"i"});
  EXPECT_EQ(install.exitCode, 0) << install.err;
  EXPECT_EQ(install.out + install.err, "");
  EXPECT_TRUE(root.Exists("etc/udev/rules.d/70-korvia.rules"));

  const ProcessResult remove = RunInstaller(root, {"-r"});
  EXPECT_EQ(remove.exitCode, 0);
  EXPECT_EQ(remove.out, std::string("Korvia Installer: ") + installer::kRemoved + "\n");

  const ProcessResult again = RunInstaller(root, {"r"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, std::string("Korvia Installer: ") + installer::kNotInstalled + "\n");
}

TEST(InstallerProgram, ReportModePrintsTheOneMessageAndTheVendorReachesTheRules) {
  FakeRoot root({});
  const ProcessResult report = RunInstaller(root, {"--report", "i", "--usb-vid=0x1209"});
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_EQ(report.out, std::string(installer::kInstalled) + "\n");
  EXPECT_NE(root.Read("etc/udev/rules.d/70-korvia.rules").find("ATTRS{idVendor}==\"1209\""),
            std::string::npos);
}

TEST(InstallerProgram, HelpAndBadCommandLines) {
  FakeRoot root({});
  const ProcessResult help = RunInstaller(root, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: korvia-installer", 0), 0u);
  const ProcessResult windowless = RunInstaller(root, {});
  EXPECT_EQ(windowless.exitCode, 2);
  EXPECT_EQ(windowless.err.rfind("korvia-installer: there is no display for its window", 0), 0u);
  const ProcessResult bad = RunInstaller(root, {"i", "--usb-vid=zz"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("not a 16-bit vendor ID"), std::string::npos);
  EXPECT_FALSE(root.Exists("etc"));
}

}  // namespace
}  // namespace korvia::testing
