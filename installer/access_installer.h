// Installs and removes what a programmer needs to reach its port on Linux: ppdev loaded now and
// at every boot, and udev rules that give the user at the seat the parallel, serial and USB
// programmer devices. Every file lives below a root prefix ("/" on a real system, a scratch
// folder in tests) and every system tool is looked up there too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvia::installer {

inline constexpr const char* kInstallerName = "Korvia Installer";

// Messages, one per outcome.
inline constexpr const char* kInstallNeedsRoot =
    "Cannot change the system configuration -- This must be run as root to install the "
    "programmer access rules";
inline constexpr const char* kRemoveNeedsRoot =
    "Cannot change the system configuration -- This must be run as root to remove the "
    "programmer access rules";
inline constexpr const char* kNoUdev =
    "Cannot install -- This system does not run udev, which gives users access to the programmer "
    "ports. Nothing was installed.";
inline constexpr const char* kNoPpdev =
    "Cannot install -- This kernel has no ppdev module, which parallel-port programmers need. "
    "Nothing was installed.";
inline constexpr const char* kInstalled =
    "The Korvia programmer access rules have been installed successfully";
inline constexpr const char* kNotInstalled =
    "The Korvia programmer access rules (70-korvia.rules) are not installed or cannot be found";
inline constexpr const char* kRemoved =
    "The Korvia programmer access rules have been successfully removed";

struct ToolResult {
  bool started = false;
  int exitCode = -1;   // -1 when it did not exit normally
  std::string output;  // standard output and error together, for the message
};

// What the installer asks of the running system.
class SystemTools {
 public:
  virtual ~SystemTools() = default;
  // Whether this process may change the system below the root prefix (root on a real system).
  virtual bool MayChangeSystem() = 0;
  virtual ToolResult Run(const std::vector<std::string>& argv) = 0;
};

struct Outcome {
  bool ok = false;
  std::string message;  // exactly one, also on success
};

class AccessInstaller {
 public:
  AccessInstaller(std::filesystem::path root, SystemTools& tools, uint16_t vendorId);

  // Checks everything it needs before it writes anything; past the checks nothing is rolled
  // back: a written file stays when a later step fails.
  Outcome Install();
  Outcome Remove();

  // A tool's path below the root, or empty when none of its usual places has it.
  std::filesystem::path FindTool(std::initializer_list<const char*> candidates) const;

 private:
  std::filesystem::path Below(const char* path) const;
  bool UdevRuns() const;
  bool PpdevAvailable();
  Outcome ReloadUdev(const std::filesystem::path& udevadm);

  std::filesystem::path root_;
  SystemTools& tools_;
  uint16_t vendorId_;
};

// Writes `text` to `file` through a new file renamed into place, so a reader never sees half
// of it; parent folders are made. False with the reason in `error`.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& text,
                         std::string& error);

}  // namespace korvia::installer
