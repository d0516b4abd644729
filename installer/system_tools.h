// The installer's view of the running system: whether it may change it, and running its tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "installer/access_installer.h"

namespace korvia::installer {

class LinuxSystemTools : public SystemTools {
 public:
  // `root` is the prefix everything is written below; "/" is the running system.
  explicit LinuxSystemTools(std::filesystem::path root, int timeLimitMs = 60000);

  // Root on the running system; below another prefix, write access to it.
  bool MayChangeSystem() override;
  // Runs the program at argv[0] (no PATH search) with its output collected; standard input stays
  // this process's, where pkexec may ask for a password. A tool still running at the time limit
  // is killed and counts as failed.
  ToolResult Run(const std::vector<std::string>& argv) override;

 private:
  std::filesystem::path root_;
  int timeLimitMs_;
};

// A program's full path from the PATH variable, or empty.
std::filesystem::path FindInPath(const std::string& program);

}  // namespace korvia::installer
