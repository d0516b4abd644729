// korvia-installer's command line and what it does without a window: "i" installs (silent on
// success), "r" removes, anything else opens the dialog. Without root the action runs again
// through pkexec and its one message comes back on the child's standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "installer/access_files.h"
#include "installer/access_installer.h"

namespace korvia::installer {

enum class Action { Dialog, Install, Remove, Help, Version, Invalid };

struct InstallerCommand {
  Action action = Action::Dialog;
  bool report = false;  // --report: print the one message on standard output, no window
  uint16_t vendorId = kDefaultProgrammerVendorID;
  std::string error;  // for Action::Invalid
};

// `words` are the arguments after the program name. `environmentVendor` is KORVIA_USB_VID.
InstallerCommand ParseInstallerCommand(std::span<const std::string> words,
                                       const char* environmentVendor);

std::string InstallerHelp();
std::string InstallerVersion();

// Runs Install or Remove below `root`: here when the system allows it, else through `pkexec`
// (empty: none on this system) re-running `self` with --report.
Outcome RunAction(Action action, const std::filesystem::path& root, SystemTools& tools,
                  uint16_t vendorId, const std::filesystem::path& self,
                  const std::filesystem::path& pkexec);

}  // namespace korvia::installer
