#include "device/hex_safe_write.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvia {
namespace {

namespace fs = std::filesystem;

// Writes everything and closes; false when any step reported an error (a full disk shows up at
// the write, the flush or the close, depending on the file system).
bool WriteAndClose(std::FILE* file, std::string_view contents) {
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && flushed && closed;
}

FileWriteResult WriteInPlace(const fs::path& target, std::string_view contents) {
  std::FILE* file = std::fopen(target.c_str(), "wb");
  if (file == nullptr) return FileWriteResult::NotCreated;
  return WriteAndClose(file, contents) ? FileWriteResult::Written : FileWriteResult::NotWritten;
}

// A new, empty scratch file in `directory`, opened exclusively so it is never someone else's.
// The name stays short so that a target name at the length limit still has room beside it.
std::FILE* CreateScratchFile(const fs::path& directory, fs::path& scratch) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char name[48];
    std::snprintf(name, sizeof name, ".korvia-%llx-%x.tmp", ticks & 0xFFFFFFFFFFull, ++counter);
    scratch = directory / name;
    errno = 0;
    std::FILE* file = std::fopen(scratch.c_str(), "wbx");
    if (file != nullptr) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

FileWriteResult ReplaceFileContents(const std::string& path, std::string_view contents) {
  std::error_code error;
  fs::path target(path);
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    fs::path resolved = fs::canonical(target, error);
    if (!error) target = resolved;
  }

  const fs::file_status status = fs::status(target, error);
  if (fs::is_directory(status)) return FileWriteResult::NotCreated;
  const bool exists = fs::exists(status);
  if (exists && !fs::is_regular_file(status)) return WriteInPlace(target, contents);
  if (exists) {
    // A file the user may not write stays refused, as it would be when written in place; opening
    // it for update neither creates nor truncates it.
    std::FILE* probe = std::fopen(target.c_str(), "r+b");
    if (probe == nullptr) return FileWriteResult::NotCreated;
    std::fclose(probe);
  }

  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  fs::path scratch;
  std::FILE* file = CreateScratchFile(directory, scratch);
  if (file == nullptr) return FileWriteResult::NotCreated;

  bool ok = WriteAndClose(file, contents);
  if (ok && exists) fs::permissions(scratch, status.permissions(), error);
  if (ok) ok = std::rename(scratch.c_str(), target.c_str()) == 0;
  if (!ok) {
    fs::remove(scratch, error);
    return FileWriteResult::NotWritten;
  }
  return FileWriteResult::Written;
}

}  // namespace korvia
