// A named lock held for the life of the process, so a second copy of the program can tell that
// the first one is running. Lives in the user's runtime directory; the kernel releases it when
// the holder exits, however it exits.
#pragma once

#include <string>

namespace korvia {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // False when another process holds the lock or the lock file cannot be made.
  bool Acquire(const std::string& name);
  bool Held() const { return fd_ >= 0; }

  // $XDG_RUNTIME_DIR/<name>.lock, or /tmp/<name>-<uid>.lock without a runtime directory.
  static std::string PathFor(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace korvia
