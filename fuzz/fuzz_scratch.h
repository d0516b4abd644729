// A scratch directory of this fuzzer process for the targets that go through real files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace korvia::fuzz {

// The directory, ending in '/'; empty when it cannot be made.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const std::string path = "/tmp/korvia-fuzz-" + std::to_string(getpid()) + "/";
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return error ? std::string() : path;
  }();
  return dir;
}

}  // namespace korvia::fuzz
