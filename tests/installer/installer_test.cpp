#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "installer/access_files.h"
#include "installer/access_installer.h"
#include "installer/system_tools.h"
#include "tests/installer/installer_fixture.h"

namespace korvia::installer {
namespace {

using testing::FakeRoot;
using Calls = std::vector<std::string>;

const char* const kRules = "etc/udev/rules.d/70-korvia.rules";
const char* const kModules = "etc/modules-load.d/korvia.conf";
const std::string kDryRun = "modprobe --dry-run --quiet ppdev";
const std::string kReload = "udevadm control --reload";
const std::string kLoad = "modprobe ppdev";
const std::string kTrigger =
    "udevadm trigger --action=change --subsystem-match=ppdev --subsystem-match=tty "
    "--subsystem-match=hidraw";

Outcome InstallOn(const FakeRoot& root, uint16_t vendor = kDefaultProgrammerVendorID) {
  LinuxSystemTools tools(root.Root());
  return AccessInstaller(root.Root(), tools, vendor).Install();
}

Outcome RemoveOn(const FakeRoot& root) {
  LinuxSystemTools tools(root.Root());
  return AccessInstaller(root.Root(), tools, kDefaultProgrammerVendorID).Remove();
}

TEST(AccessInstall, WritesBothFilesReloadsUdevAndLoadsPpdev) {
  FakeRoot root({});
  const Outcome outcome = InstallOn(root, 0x04D8);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.message, kInstalled);
  EXPECT_EQ(root.Calls(), (Calls{kDryRun, kReload, kLoad, kTrigger}));
  EXPECT_EQ(root.Read(kModules), ModulesLoadText());
  const std::string rules = root.Read(kRules);
  EXPECT_EQ(rules, UdevRulesText(0x04D8));
  for (const char* line :
       {"SUBSYSTEM==\"ppdev\", KERNEL==\"parport[0-9]*\", TAG+=\"uaccess\"",
        "SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", TAG+=\"uaccess\"",
        "SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", TAG+=\"uaccess\"",
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"04d8\", ATTRS{idProduct}==\"0001\", "
        "TAG+=\"uaccess\"",
        "ATTRS{idProduct}==\"0002\"", "ATTRS{idProduct}==\"0010\""}) {
    EXPECT_NE(rules.find(line), std::string::npos) << line;
  }
  struct stat info {};
  ASSERT_EQ(::stat(root.Path(kRules).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_FALSE(root.Exists(std::string(kRules) + ".new"));
}

TEST(AccessInstall, PpdevAlreadyThereIsNotLoadedAgain) {
  FakeRoot root({.modprobe = false, .ppdevLoaded = true});
  EXPECT_EQ(InstallOn(root).message, kInstalled);
  EXPECT_EQ(root.Calls(), (Calls{kReload, kTrigger}));
}

TEST(AccessInstall, InstallingTwiceReplacesTheFilesAndSucceeds) {
  FakeRoot root({});
  ASSERT_TRUE(InstallOn(root).ok);
  std::ofstream(root.Path(kRules)) << "edited by hand\n";
  EXPECT_EQ(InstallOn(root).message, kInstalled);
  EXPECT_EQ(root.Read(kRules), UdevRulesText(kDefaultProgrammerVendorID));
}

// A system that cannot take the rules gets its message and keeps its /etc untouched.
TEST(AccessInstall, RefusesBeforeWritingAnything) {
  struct Case {
    const char* name;
    FakeRoot::Tools tools;
    const char* message;
  };
  const Case cases[] = {
      {"udevd not running", {.udevRunning = false}, kNoUdev},
      {"no udevadm", {.udevadm = false}, kNoUdev},
      {"no ppdev module", {.dryRunExit = 1}, kNoPpdev},
      {"no modprobe, ppdev not loaded", {.modprobe = false}, kNoPpdev},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoot root(c.tools);
    const Outcome outcome = InstallOn(root);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_FALSE(root.Exists("etc"));
    for (const std::string& call : root.Calls()) EXPECT_EQ(call, kDryRun);
  }
}

class DeniedTools : public SystemTools {
 public:
  bool MayChangeSystem() override { return false; }
  ToolResult Run(const std::vector<std::string>& argv) override {
    ran.push_back(argv);
    return {};
  }
  std::vector<std::vector<std::string>> ran;
};

TEST(AccessInstall, WithoutRootNothingIsTouched) {
  FakeRoot root({});
  root.Touch(kRules);
  DeniedTools tools;
  AccessInstaller installer(root.Root(), tools, kDefaultProgrammerVendorID);
  EXPECT_EQ(installer.Install().message, kInstallNeedsRoot);
  EXPECT_EQ(installer.Remove().message, kRemoveNeedsRoot);
  EXPECT_TRUE(tools.ran.empty());
  EXPECT_TRUE(root.Exists(kRules));
  EXPECT_FALSE(root.Exists(kModules));
}

// Past the checks nothing is rolled back: what was written stays when a later step fails.
TEST(AccessInstall, LaterFailuresKeepTheWrittenFiles) {
  struct Case {
    const char* name;
    FakeRoot::Tools tools;
    std::string message;
    Calls calls;
  };
  const Case cases[] = {
      {"reload refused",
       {.reloadExit = 3},
       "Cannot reload the udev rules -- udevadm control --reload failed (exit code 3): "
       "reload refused",
       {kDryRun, kReload}},
      {"ppdev load fails",
       {.loadExit = 1},
       "Cannot load the ppdev module -- modprobe ppdev failed (exit code 1)",
       {kDryRun, kReload, kLoad}},
      {"trigger fails",
       {.triggerExit = 2},
       "Cannot apply the udev rules to the present devices -- udevadm trigger --action=change "
       "--subsystem-match=ppdev --subsystem-match=tty --subsystem-match=hidraw failed (exit code "
       "2)",
       {kDryRun, kReload, kLoad, kTrigger}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoot root(c.tools);
    const Outcome outcome = InstallOn(root);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(root.Calls(), c.calls);
    EXPECT_TRUE(root.Exists(kRules));
    EXPECT_TRUE(root.Exists(kModules));
  }
}

TEST(AccessInstall, AnUnwritableRulesFolderStopsAfterTheModulesEntry) {
  FakeRoot root({});
  root.Touch("etc/udev/rules.d");  // a file where the folder should be
  const Outcome outcome = InstallOn(root);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message.rfind("Cannot write /etc/udev/rules.d/70-korvia.rules -- ", 0), 0u)
      << outcome.message;
  EXPECT_TRUE(root.Exists(kModules));
  EXPECT_EQ(root.Calls(), (Calls{kDryRun}));
}

TEST(AccessRemove, TakesBothFilesAwayAndReloads) {
  FakeRoot root({});
  ASSERT_TRUE(InstallOn(root).ok);
  const Outcome outcome = RemoveOn(root);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.message, kRemoved);
  EXPECT_FALSE(root.Exists(kRules));
  EXPECT_FALSE(root.Exists(kModules));
  EXPECT_EQ(root.Calls().back(), kReload);
}

TEST(AccessRemove, HalfInstalledOrWithoutUdevStillRemoves) {
  FakeRoot root({.udevRunning = false});
  root.Touch(kModules);
  EXPECT_EQ(RemoveOn(root).message, kRemoved);
  EXPECT_FALSE(root.Exists(kModules));
  EXPECT_TRUE(root.Calls().empty());
}

TEST(AccessRemove, NothingInstalled) {
  FakeRoot root({});
  const Outcome outcome = RemoveOn(root);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, kNotInstalled);
  EXPECT_TRUE(root.Calls().empty());
}

TEST(AccessRemove, ReloadFailureIsReportedAfterTheFilesAreGone) {
  FakeRoot root({.reloadExit = 1});
  root.Touch(kRules);
  const Outcome outcome = RemoveOn(root);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message.rfind("Cannot reload the udev rules -- ", 0), 0u);
  EXPECT_FALSE(root.Exists(kRules));
}

TEST(SystemTools, AToolThatOutstaysItsTimeIsStopped) {
  testing::TempDir dir;
  LinuxSystemTools tools(dir.Path(), 200);
  const ToolResult result = tools.Run({"/bin/sh", "-c", "echo started; exec sleep 30"});
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_NE(result.output.find("started"), std::string::npos);
  EXPECT_FALSE(tools.Run({dir.Path().string() + "/missing"}).started);
}

}  // namespace
}  // namespace korvia::installer
