#include "installer/installer_command.h"

#include <cstdio>

namespace korvia::installer {

namespace {

// pkexec's own exit codes when the user dismissed or was refused the authorisation.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

constexpr const char* kVendorFlag = "--usb-vid=";

}  // namespace

InstallerCommand ParseInstallerCommand(std::span<const std::string> words,
                                       const char* environmentVendor) {
  InstallerCommand command;
  if (environmentVendor != nullptr && *environmentVendor != '\0' &&
      !ParseVendorID(environmentVendor, command.vendorId)) {
    command.action = Action::Invalid;
    command.error = std::string("KORVIA_USB_VID is not a 16-bit vendor ID: ") + environmentVendor;
    return command;
  }
  bool actionSeen = false;
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      command.action = Action::Help;
      return command;
    }
    if (word == "--version") {
      command.action = Action::Version;
      return command;
    }
    if (word == "--report") {
      command.report = true;
    } else if (word.rfind(kVendorFlag, 0) == 0) {
      if (!ParseVendorID(word.substr(std::string(kVendorFlag).size()), command.vendorId)) {
        command.action = Action::Invalid;
        command.error = "not a 16-bit vendor ID: " + word;
        return command;
      }
    } else if (!actionSeen) {
      // The action is the word "i" or "r", or its second character (-i, /i); case matters.
      actionSeen = true;
      const char c = word.size() == 1 ? word[0] : word.size() >= 2 ? word[1] : '\0';
      if (c == 'i') command.action = Action::Install;
      if (c == 'r') command.action = Action::Remove;
    }
  }
  if (command.report && command.action == Action::Dialog) {
    command.action = Action::Invalid;
    command.error = "--report needs i or r";
  }
  return command;
}

std::string InstallerHelp() {
  return "usage: korvia-installer [i | r] [--usb-vid=ID] [--report]\n"
         "       korvia-installer --help | --version\n"
         "\n"
         "Gives the user at the seat access to Korvia's programmers: loads the ppdev module now\n"
         "and at every boot, and installs udev rules for parallel ports, USB-serial and ACM\n"
         "ports and the USB programmers' hidraw devices. Without an action it opens a window.\n"
         "\n"
         "  i              install, without a window; says nothing when it succeeds\n"
         "  r              remove what i installed, without a window\n"
         "  --usb-vid=ID   the USB programmers' vendor ID (decimal or 0x hex; default 0x4b56,\n"
         "                 or KORVIA_USB_VID from the environment)\n"
         "  --report       print the one message on standard output instead of a window\n"
         "  --help         show this text\n"
         "  --version      show the version\n"
         "\n"
         "Without root it asks for it through pkexec. Files written:\n"
         "  /etc/modules-load.d/korvia.conf\n"
         "  /etc/udev/rules.d/70-korvia.rules\n"
         "\n"
         "exit status: 0 done, 1 failed, 2 bad command line\n";
}

std::string InstallerVersion() {
  return "korvia-installer 1.0\n";
}

Outcome RunAction(Action action, const std::filesystem::path& root, SystemTools& tools,
                  uint16_t vendorId, const std::filesystem::path& self,
                  const std::filesystem::path& pkexec) {
  const bool install = action == Action::Install;
  if (tools.MayChangeSystem()) {
    AccessInstaller installer(root, tools, vendorId);
    return install ? installer.Install() : installer.Remove();
  }
  const char* needsRoot = install ? kInstallNeedsRoot : kRemoveNeedsRoot;
  if (pkexec.empty() || root != "/") return {false, needsRoot};

  char vendor[16];
  std::snprintf(vendor, sizeof vendor, "0x%04x", vendorId);
  const ToolResult child = tools.Run({pkexec.string(), self.string(), "--report",
                                      install ? "i" : "r", std::string(kVendorFlag) + vendor});
  if (!child.started || child.exitCode == kPkexecDismissed ||
      child.exitCode == kPkexecNotAuthorised) {
    return {false, needsRoot};
  }
  std::string message = child.output;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.empty()) {
    message = std::string(install ? "Cannot install" : "Cannot remove") +
              " -- the installer run through pkexec ended without a message (exit code " +
              std::to_string(child.exitCode) + ")";
  }
  return {child.exitCode == 0, message};
}

}  // namespace korvia::installer
