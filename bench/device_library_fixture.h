// A program directory holding 1,000 device descriptions (copies of a large shipped one), made once
// per benchmark run and removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvia::bench {

class DeviceLibraryFixture {
 public:
  static constexpr int kDevices = 1000;
  static constexpr const char* kLoaded = "PIC0500";

  DeviceLibraryFixture() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "korvia-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    const fs::path source = fs::path(KORVIA_SOURCE_DIR) / "devices" / "PIC18F4550.qdf";
    for (int i = 0; i < kDevices; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "PIC%04d.qdf", i);
      fs::copy_file(source, dir_ / name);
    }
  }
  ~DeviceLibraryFixture() {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  std::string Dir() const { return dir_.string() + "/"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace korvia::bench
