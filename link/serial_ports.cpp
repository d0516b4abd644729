#include "link/serial_ports.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvia {
namespace {

namespace fs = std::filesystem;

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The devices of one family ("ttyUSB") as (number, path), in numeric order.
std::vector<std::pair<long, std::string>> Family(const std::string& devDir,
                                                 const std::string& prefix) {
  std::vector<std::pair<long, std::string>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(devDir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    if (digits.size() > 6) continue;
    found.emplace_back(std::stol(digits), entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool IsConsole(const fs::path& sysEntry) {
  return ReadFirstLine(sysEntry / "console") == "Y";
}

// A built-in port is listed when the kernel found a UART behind it (type other than 0), or when
// the kernel does not say.
bool HasUart(const fs::path& sysEntry) {
  std::error_code error;
  if (!fs::exists(sysEntry / "type", error)) return true;
  const std::string type = ReadFirstLine(sysEntry / "type");
  return !type.empty() && type != "0";
}

}  // namespace

std::vector<std::string> ScanSerialDevices(const std::string& devDir, const std::string& sysDir) {
  std::vector<std::string> devices;
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (const auto& [number, path] : Family(devDir, prefix)) {
      const fs::path sysEntry = fs::path(sysDir) / fs::path(path).filename();
      if (IsConsole(sysEntry)) continue;
      if (std::string(prefix) == "ttyS" && !HasUart(sysEntry)) continue;
      devices.push_back(path);
    }
  }
  return devices;
}

std::string SerialDevicePath(int port) {
  if (port < 0 || port >= kSioPortCount) return {};
  const std::string variable = "KORVIA_COM" + std::to_string(port + 1);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    return path;
  }
  if (const char* scan = std::getenv("KORVIA_COM_SCAN");
      scan != nullptr && std::string(scan) == "0") {
    return {};
  }
  const std::vector<std::string> devices = ScanSerialDevices();
  return static_cast<std::size_t>(port) < devices.size() ? devices[static_cast<std::size_t>(port)]
                                                         : std::string();
}

}  // namespace korvia
