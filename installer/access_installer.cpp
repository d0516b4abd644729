#include "installer/access_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "installer/access_files.h"

namespace korvia::installer {

namespace fs = std::filesystem;

namespace {

constexpr std::initializer_list<const char*> kModprobe = {"/usr/sbin/modprobe", "/sbin/modprobe"};
constexpr std::initializer_list<const char*> kUdevadm = {"/usr/bin/udevadm", "/bin/udevadm",
                                                         "/usr/sbin/udevadm", "/sbin/udevadm"};

std::string ToolFailure(const std::vector<std::string>& argv, const ToolResult& result) {
  std::string command;
  for (const auto& word : argv)
    command += (command.empty() ? "" : " ") + fs::path(word).filename().string();
  if (!result.started) return command + " could not be started";
  std::string text = command + " failed";
  if (result.exitCode >= 0) text += " (exit code " + std::to_string(result.exitCode) + ")";
  std::string output = result.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  if (!output.empty()) text += ": " + output;
  return text;
}

Outcome Failed(std::string message) {
  return {false, std::move(message)};
}

}  // namespace

bool WriteFileAtomically(const fs::path& file, const std::string& text, std::string& error) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  const fs::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // The umask must not take read access away from udev or the module loader.
  if (ok) ok = ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  if (!ok) error = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

AccessInstaller::AccessInstaller(fs::path root, SystemTools& tools, uint16_t vendorId)
    : root_(std::move(root)), tools_(tools), vendorId_(vendorId) {}

fs::path AccessInstaller::Below(const char* path) const {
  return root_ / fs::path(path).relative_path();
}

fs::path AccessInstaller::FindTool(std::initializer_list<const char*> candidates) const {
  for (const char* candidate : candidates) {
    const fs::path path = Below(candidate);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool AccessInstaller::UdevRuns() const {
  // udevd listens on this socket while it runs; without udevadm nothing can reload it.
  std::error_code ec;
  return fs::exists(Below("/run/udev/control"), ec) && !FindTool(kUdevadm).empty();
}

bool AccessInstaller::PpdevAvailable() {
  std::error_code ec;
  if (fs::exists(Below("/sys/module/ppdev"), ec)) return true;  // loaded, or built in
  const fs::path modprobe = FindTool(kModprobe);
  if (modprobe.empty()) return false;
  const ToolResult probe = tools_.Run({modprobe.string(), "--dry-run", "--quiet", "ppdev"});
  return probe.started && probe.exitCode == 0;
}

Outcome AccessInstaller::ReloadUdev(const fs::path& udevadm) {
  const std::vector<std::string> reload = {udevadm.string(), "control", "--reload"};
  const ToolResult result = tools_.Run(reload);
  if (!result.started || result.exitCode != 0) {
    return Failed("Cannot reload the udev rules -- " + ToolFailure(reload, result));
  }
  return {true, {}};
}

Outcome AccessInstaller::Install() {
  if (!tools_.MayChangeSystem()) return Failed(kInstallNeedsRoot);
  if (!UdevRuns()) return Failed(kNoUdev);
  if (!PpdevAvailable()) return Failed(kNoPpdev);

  std::string error;
  if (!WriteFileAtomically(Below(kModulesLoadPath), ModulesLoadText(), error)) {
    return Failed(std::string("Cannot write ") + kModulesLoadPath + " -- " + error);
  }
  if (!WriteFileAtomically(Below(kUdevRulesPath), UdevRulesText(vendorId_), error)) {
    return Failed(std::string("Cannot write ") + kUdevRulesPath + " -- " + error);
  }

  // The rules first, so the parallel-port nodes ppdev makes get them, then the devices that
  // are already there.
  const fs::path udevadm = FindTool(kUdevadm);
  if (Outcome reloaded = ReloadUdev(udevadm); !reloaded.ok) return reloaded;
  std::error_code ec;
  if (!fs::exists(Below("/sys/module/ppdev"), ec)) {
    const std::vector<std::string> load = {FindTool(kModprobe).string(), "ppdev"};
    const ToolResult loaded = tools_.Run(load);
    if (!loaded.started || loaded.exitCode != 0) {
      return Failed("Cannot load the ppdev module -- " + ToolFailure(load, loaded));
    }
  }
  const std::vector<std::string> trigger = {udevadm.string(),        "trigger",
                                            "--action=change",       "--subsystem-match=ppdev",
                                            "--subsystem-match=tty", "--subsystem-match=hidraw"};
  const ToolResult triggered = tools_.Run(trigger);
  if (!triggered.started || triggered.exitCode != 0) {
    return Failed("Cannot apply the udev rules to the present devices -- " +
                  ToolFailure(trigger, triggered));
  }
  return {true, kInstalled};
}

Outcome AccessInstaller::Remove() {
  if (!tools_.MayChangeSystem()) return Failed(kRemoveNeedsRoot);
  std::error_code ec;
  const fs::path files[] = {Below(kUdevRulesPath), Below(kModulesLoadPath)};
  bool any = false;
  for (const fs::path& file : files) any = any || fs::is_regular_file(file, ec);
  if (!any) return Failed(kNotInstalled);

  for (const fs::path& file : files) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      return Failed("Cannot delete /" + file.lexically_relative(root_).string() + " -- " +
                    std::strerror(errno));
    }
  }
  // ppdev stays loaded: a printer or another program may use it; the next boot leaves it out.
  if (UdevRuns()) {
    if (Outcome reloaded = ReloadUdev(FindTool(kUdevadm)); !reloaded.ok) return reloaded;
  }
  return {true, kRemoved};
}

}  // namespace korvia::installer
