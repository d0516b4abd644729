#include "app/settings_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/host.h"

namespace korvia {
namespace {

// Between tries: short against an update's few milliseconds, long enough not to spin.
constexpr int kRetryMs = 5;

}  // namespace

SettingsLock::SettingsLock(const std::string& settingsPath) : path_(PathFor(settingsPath)) {}

SettingsLock::~SettingsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets go of the lock
}

std::string SettingsLock::PathFor(const std::string& settingsPath) {
  return settingsPath.empty() ? std::string() : settingsPath + ".lock";
}

bool SettingsLock::Open() {
  if (fd_ >= 0) return true;
  if (path_.empty()) return false;  // no settings file chosen: nothing to lock or save
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::path(path_).parent_path();
  if (!directory.empty()) std::filesystem::create_directories(directory, error);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  // Another user's lock file beside a shared settings file still locks when only read.
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd_ >= 0;
}

SettingsLock::Result SettingsLock::Acquire(Host& host, int64_t waitMs) {
  if (held_) return Result::Held;
  if (!Open()) return Result::NotCreated;
  // The wait is measured on the system's clock, not the host's: it bounds a real lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return Result::Held;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return Result::NotCreated;
    if (std::chrono::steady_clock::now() >= deadline) return Result::Busy;
    host.ProcessMessages();
    ::poll(nullptr, 0, kRetryMs);
  }
}

}  // namespace korvia
