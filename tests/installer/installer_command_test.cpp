#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/installer_command.h"

namespace korvia::installer {
namespace {

TEST(InstallerCommandLine, PicksTheAction) {
  struct Case {
    std::vector<std::string> words;
    const char* environmentVendor;
    Action action;
    uint16_t vendor;
    bool report;
  };
  const Case cases[] = {
      {{}, nullptr, Action::Dialog, kDefaultProgrammerVendorID, false},
      {{"i"}, nullptr, Action::Install, kDefaultProgrammerVendorID, false},
      {{"-i"}, nullptr, Action::Install, kDefaultProgrammerVendorID, false},
      {{"/i"}, nullptr, Action::Install, kDefaultProgrammerVendorID, false},
      {{"xi"}, nullptr, Action::Install, kDefaultProgrammerVendorID, false},
      {{"r"}, nullptr, Action::Remove, kDefaultProgrammerVendorID, false},
      {{"-r"}, nullptr, Action::Remove, kDefaultProgrammerVendorID, false},
      // Upper case and longer words are no action: the dialog opens.
      {{"-I"}, nullptr, Action::Dialog, kDefaultProgrammerVendorID, false},
      {{"R"}, nullptr, Action::Dialog, kDefaultProgrammerVendorID, false},
      {{"install"}, nullptr, Action::Dialog, kDefaultProgrammerVendorID, false},
      {{"--help"}, nullptr, Action::Help, kDefaultProgrammerVendorID, false},
      {{"i", "--version"}, nullptr, Action::Version, kDefaultProgrammerVendorID, false},
      {{"--report", "r", "--usb-vid=0x04d8"}, nullptr, Action::Remove, 0x04D8, true},
      {{"i"}, "1240", Action::Install, 1240, false},
      {{"i", "--usb-vid=7"}, "0x04d8", Action::Install, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const InstallerCommand command = ParseInstallerCommand(c.words, c.environmentVendor);
    EXPECT_EQ(command.action, c.action) << command.error;
    EXPECT_EQ(command.vendorId, c.vendor);
    EXPECT_EQ(command.report, c.report);
  }
}

TEST(InstallerCommandLine, RejectsBadVendorIDsAndAReportWithoutAction) {
  struct Case {
    std::vector<std::string> words;
    const char* environmentVendor;
    const char* error;
  };
  const Case cases[] = {
      {{"i", "--usb-vid=0x10000"}, nullptr, "not a 16-bit vendor ID: --usb-vid=0x10000"},
      {{"i", "--usb-vid=-1"}, nullptr, "not a 16-bit vendor ID: --usb-vid=-1"},
      {{"i", "--usb-vid="}, nullptr, "not a 16-bit vendor ID: --usb-vid="},
      {{"i"}, "abc", "KORVIA_USB_VID is not a 16-bit vendor ID: abc"},
      {{"--report"}, nullptr, "--report needs i or r"},
  };
  for (const Case& c : cases) {
    const InstallerCommand command = ParseInstallerCommand(c.words, c.environmentVendor);
    EXPECT_EQ(command.action, Action::Invalid);
    EXPECT_EQ(command.error, c.error);
  }
}

// Stands in for a system where this process is not root: records what it is asked to run and
// answers as pkexec would.
class UserTools : public SystemTools {
 public:
  explicit UserTools(ToolResult answer) : answer_(std::move(answer)) {}
  bool MayChangeSystem() override { return false; }
  ToolResult Run(const std::vector<std::string>& argv) override {
    ran.push_back(argv);
    return answer_;
  }
  std::vector<std::vector<std::string>> ran;

 private:
  ToolResult answer_;
};

TEST(InstallerElevation, RerunsThroughPkexecAndPassesTheChildsMessageOn) {
  UserTools tools({true, 0, std::string(kInstalled) + "\n"});
  const Outcome outcome = RunAction(Action::Install, "/", tools, 0x04D8,
                                    "/opt/k/bin/korvia-installer", "/usr/bin/pkexec");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.message, kInstalled);
  ASSERT_EQ(tools.ran.size(), 1u);
  EXPECT_EQ(tools.ran[0],
            (std::vector<std::string>{"/usr/bin/pkexec", "/opt/k/bin/korvia-installer", "--report",
                                      "i", "--usb-vid=0x04d8"}));
}

TEST(InstallerElevation, OutcomesWithoutRoot) {
  struct Case {
    const char* name;
    Action action;
    const char* pkexec;
    ToolResult child;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"no pkexec", Action::Install, "", {}, false, kInstallNeedsRoot},
      {"no pkexec, remove", Action::Remove, "", {}, false, kRemoveNeedsRoot},
      {"dismissed",
       Action::Install,
       "/usr/bin/pkexec",
       {true, 126, "dismissed"},
       false,
       kInstallNeedsRoot},
      {"not authorised",
       Action::Remove,
       "/usr/bin/pkexec",
       {true, 127, ""},
       false,
       kRemoveNeedsRoot},
      {"child failed",
       Action::Remove,
       "/usr/bin/pkexec",
       {true, 1, std::string(kNotInstalled) + "\n"},
       false,
       kNotInstalled},
      {"child silent",
       Action::Install,
       "/usr/bin/pkexec",
       {true, 1, ""},
       false,
       "Cannot install -- the installer run through pkexec ended without a message (exit code 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserTools tools(c.child);
    const Outcome outcome =
        RunAction(c.action, "/", tools, 1, "/usr/bin/korvia-installer", c.pkexec);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST(InstallerElevation, AScratchRootIsNeverElevated) {
  UserTools tools({true, 0, "should not run"});
  const Outcome outcome = RunAction(Action::Install, "/tmp/root", tools, 1,
                                    "/usr/bin/korvia-installer", "/usr/bin/pkexec");
  EXPECT_EQ(outcome.message, kInstallNeedsRoot);
  EXPECT_TRUE(tools.ran.empty());
}

}  // namespace
}  // namespace korvia::installer
