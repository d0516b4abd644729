#include "device/hex_safe_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvia {
namespace {

namespace fs = std::filesystem;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // False when the close reported an error (some file systems report a failed write only here).
  bool Close() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

FileWriteResult WriteInPlace(const fs::path& target, std::string_view contents) {
  Descriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid()) return FileWriteResult::NotCreated;
  const bool written = WriteAll(file.Get(), contents);
  return file.Close() && written ? FileWriteResult::Written : FileWriteResult::NotWritten;
}

// The scratch file beside the target: hidden, and named after the target, so that one left by a
// save that crashed is found and cleared by the next save to that name. A name too long for that
// gets a fixed hash of itself instead.
fs::path ScratchPath(const fs::path& directory, const std::string& name) {
  constexpr std::size_t kLongestName = 255;
  const std::string named = "." + name + ".korvia-new";
  if (named.size() <= kLongestName) return directory / named;
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
  char hashed[48];
  std::snprintf(hashed, sizeof hashed, ".korvia-%016llx.new",
                static_cast<unsigned long long>(hash));
  return directory / hashed;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates `scratch` for this save, locked for as long as it is open. Something already of that
// name is a save's scratch file: left by one that crashed when nobody holds its lock (it is
// removed and the name taken), else in use by another save right now (`busy`).
int ClaimScratch(const fs::path& scratch, bool& busy) {
  busy = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd =
        ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
      ::close(fd);  // another save took it over in the instant between
      busy = true;
      return -1;
    }
    if (errno != EEXIST) return -1;
    Descriptor old(::open(scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    struct stat named {};
    if (!old.Valid()) {
      // Not a file of ours to look into (a symbolic link put there): the name is cleared.
      if (::lstat(scratch.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        ::unlink(scratch.c_str());
        continue;
      }
      busy = true;
      return -1;
    }
    if (::flock(old.Get(), LOCK_EX | LOCK_NB) != 0) {
      busy = true;
      return -1;
    }
    if (::fstat(old.Get(), &held) == 0 && ::lstat(scratch.c_str(), &named) == 0 &&
        SameFile(held, named)) {
      ::unlink(scratch.c_str());
    }
  }
  return -1;
}

// A scratch file of a name no other save uses: for the rare save that finds the target's own
// scratch file in use by another save at the same moment.
int CreateUniqueScratch(const fs::path& directory, fs::path& scratch) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char name[48];
    std::snprintf(name, sizeof name, ".korvia-%llx-%x.tmp", ticks & 0xFFFFFFFFFFull, ++counter);
    scratch = directory / name;
    const int fd =
        ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the directory's new entry (the rename) on the disk. A directory that cannot be opened for
// it, or a file system that does not sync directories, leaves it to the system as before.
bool SyncDirectory(const fs::path& directory) {
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return true;
  return ::fsync(dir.Get()) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

FileWriteResult ReplaceFileContents(const std::string& path, std::string_view contents) {
  std::error_code error;
  fs::path target(path);
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    fs::path resolved = fs::canonical(target, error);
    if (!error) target = resolved;
  }

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return FileWriteResult::NotCreated;
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(target, contents);
  if (exists) {
    // A file the user may not write stays refused, as it would be when written in place; opening
    // it for writing neither creates nor truncates it.
    Descriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!probe.Valid()) return FileWriteResult::NotCreated;
  }

  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  fs::path scratch = ScratchPath(directory, target.filename().string());
  bool busy = false;
  Descriptor file(ClaimScratch(scratch, busy));
  if (!file.Valid() && busy) file.Reset(CreateUniqueScratch(directory, scratch));
  if (!file.Valid()) return FileWriteResult::NotCreated;

  // The new file takes the old one's permission bits and, where the system lets us, its owner
  // and group (only root may give a file away). It is on the disk before it takes the old one's
  // place, and stays open, so locked, until it has: a save that starts meanwhile sees it in use.
  bool ok = true;
  if (exists) {
    [[maybe_unused]] const int owned = ::fchown(file.Get(), old.st_uid, old.st_gid);
    ok = ::fchmod(file.Get(), old.st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(file.Get(), contents) && ::fsync(file.Get()) == 0;
  ok = ok && ::rename(scratch.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(scratch.c_str());
    return FileWriteResult::NotWritten;
  }
  file.Close();
  return SyncDirectory(directory) ? FileWriteResult::Written : FileWriteResult::NotWritten;
}

}  // namespace korvia
