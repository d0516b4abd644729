// Where the build's program directory and the source tree are: from the environment when set,
// else the paths the test was built with.
#pragma once

#include <cstdlib>
#include <string>

namespace korvia::testing {

inline std::string BinDir() {
  const char* dir = std::getenv("KORVIA_BIN_DIR");
  return dir != nullptr ? dir : KORVIA_TEST_BIN_DIR;
}

inline std::string SourceDir() {
  const char* dir = std::getenv("KORVIA_SOURCE_DIR");
  return dir != nullptr ? dir : KORVIA_TEST_SOURCE_DIR;
}

// A program built into the program directory (build/bin).
inline std::string BinPath(const std::string& program) {
  return BinDir() + "/" + program;
}

}  // namespace korvia::testing
