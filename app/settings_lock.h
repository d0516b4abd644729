// The lock that the programs sharing one settings file (the application, any number of korvia-cli
// runs) take around reading, moving on and writing back its serial-number counter, so that two of
// them never hand out the same number. It is an flock on "<settings file>.lock" beside the file:
// the file itself is replaced by rename on every save, so it cannot carry the lock. The kernel
// lets go when the holder exits, however it exits, and the lock file is never removed (removing
// it would let a waiting program lock a file nobody else sees).
#pragma once

#include <cstdint>
#include <string>

namespace korvia {

class Host;

// How long a program waits for another one to finish its counter update. An update takes a read
// and a flushed write of a small file; a lock held this long belongs to a program that is stuck.
inline constexpr int64_t kSettingsLockWaitMs = 10000;

class SettingsLock {
 public:
  enum class Result { Held, Busy, NotCreated };

  explicit SettingsLock(const std::string& settingsPath);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // Makes the lock file (and the settings directory) without locking it; false when it cannot be
  // made, which also means the settings file could not be saved there.
  bool Open();

  // Waits at most `waitMs` for the lock, letting the host's events run between tries. Released
  // when this object goes.
  Result Acquire(Host& host, int64_t waitMs);

  static std::string PathFor(const std::string& settingsPath);

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace korvia
