// A scratch root with stand-ins for modprobe and udevadm that log their calls and answer with
// a chosen exit code, so the installer runs its real code against a system that is not this one.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace korvia::testing {

class FakeRoot {
 public:
  struct Tools {
    bool udevRunning = true;
    bool udevadm = true;
    bool modprobe = true;
    bool ppdevLoaded = false;  // /sys/module/ppdev present
    int dryRunExit = 0;        // modprobe --dry-run ppdev
    int loadExit = 0;          // modprobe ppdev
    int reloadExit = 0;        // udevadm control --reload
    int triggerExit = 0;       // udevadm trigger
  };

  explicit FakeRoot(const Tools& tools) {
    if (tools.udevRunning) Touch("run/udev/control");
    if (tools.ppdevLoaded) std::filesystem::create_directories(Path("sys/module/ppdev"));
    if (tools.modprobe) {
      Script("usr/sbin/modprobe", "[ \"$1\" = --dry-run ] && exit " +
                                      std::to_string(tools.dryRunExit) + "\nexit " +
                                      std::to_string(tools.loadExit));
    }
    if (tools.udevadm) {
      Script("usr/bin/udevadm", "[ \"$1\" = control ] && { echo reload refused; exit " +
                                    std::to_string(tools.reloadExit) + "; }\nexit " +
                                    std::to_string(tools.triggerExit));
    }
  }

  std::filesystem::path Root() const { return dir_.Path(); }
  std::filesystem::path Path(const std::string& below) const { return dir_.Path() / below; }
  bool Exists(const std::string& below) const { return std::filesystem::exists(Path(below)); }
  std::string Read(const std::string& below) const {
    std::ifstream in(Path(below), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The tools' calls, one line each, program names without their folder.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(Path("calls.log"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }
  void Touch(const std::string& below) const {
    std::filesystem::create_directories(Path(below).parent_path());
    std::ofstream(Path(below)) << "";
  }

 private:
  void Script(const std::string& below, const std::string& body) const {
    std::filesystem::create_directories(Path(below).parent_path());
    const std::string name = std::filesystem::path(below).filename().string();
    std::ofstream(Path(below)) << "#!/bin/sh\necho \"" << name << " $*\" >> '"
                               << Path("calls.log").string() << "'\n"
                               << body << "\n";
    ::chmod(Path(below).c_str(), 0755);
  }

  TempDir dir_;
};

}  // namespace korvia::testing
