// korvia-sim as the programmer behind COM1 for tests that run korvia-cli or the application as
// programs: the simulator's terminal is reached through a symbolic link that keeps its path when
// the simulator is started again, and its statistics and memory dump are read when it stops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/sim_process.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {

// What the simulator counted: bytes each way and commands per letter.
struct SimCounts {
  uint64_t received = 0;
  uint64_t sent = 0;
  std::map<char, uint64_t> commands;

  uint64_t Count(char letter) const {
    const auto it = commands.find(letter);
    return it == commands.end() ? 0 : it->second;
  }
};

// Reads "N bytes received, M answered, K bytes sent" and "commands: * 1, a 5, ...".
inline SimCounts ParseSimCounts(const std::string& err) {
  SimCounts counts;
  unsigned long long received = 0;
  unsigned long long answered = 0;
  unsigned long long sent = 0;
  if (const auto at = err.find("korvia-sim: ");
      at != std::string::npos &&
      std::sscanf(err.c_str() + at, "korvia-sim: %llu bytes received, %llu answered, %llu bytes",
                  &received, &answered, &sent) == 3) {
    counts.received = received;
    counts.sent = sent;
  }
  const std::string marker = "commands: ";
  const auto start = err.find(marker);
  if (start == std::string::npos) return counts;
  const auto end = err.find(';', start);
  std::istringstream list(err.substr(start + marker.size(), end - start - marker.size()));
  std::string item;
  while (std::getline(list, item, ',')) {
    char letter = 0;
    unsigned long long count = 0;
    if (std::sscanf(item.c_str(), " %c %llu", &letter, &count) == 2)
      counts.commands[letter] = count;
  }
  return counts;
}

class LinkedSim {
 public:
  // The terminal is reached through `link`; the chip's memory is dumped to `dump` at exit.
  LinkedSim(std::string link, std::string dump) : link_(std::move(link)), dump_(std::move(dump)) {}
  ~LinkedSim() { Stop(); }
  LinkedSim(const LinkedSim&) = delete;
  LinkedSim& operator=(const LinkedSim&) = delete;

  // Starts the simulator with `device` and further options; true once its terminal is up.
  bool Start(const std::string& device, const std::vector<std::string>& options = {}) {
    Stop();
    std::vector<std::string> args{"--device", device, "--stats", "--link", link_, "--dump", dump_};
    args.insert(args.end(), options.begin(), options.end());
    sim_ = std::make_unique<SimProcess>(args);
    return sim_->Started();
  }

  // Stops it with SIGTERM, or collects a simulator that ended by itself (a hang-up).
  void Stop() {
    if (!sim_) return;
    sim_->Stop();
    stderr_ = sim_->Stderr();
    counts_ = ParseSimCounts(stderr_);
    sim_.reset();
  }

  // Counts and messages of the last run, once it has stopped.
  const SimCounts& Counts() const { return counts_; }
  const std::string& Stderr() const { return stderr_; }

 private:
  std::string link_;
  std::string dump_;
  std::unique_ptr<SimProcess> sim_;
  std::string stderr_;
  SimCounts counts_;
};

// Makes `link` COM1, and COM1 the only serial port, for this process and what it starts.
inline void MapOnlyCom1(const std::string& link) {
  setenv("KORVIA_COM_SCAN", "0", 1);
  for (int n = 2; n <= 32; ++n) unsetenv(("KORVIA_COM" + std::to_string(n)).c_str());
  setenv("KORVIA_COM1", link.c_str(), 1);
}

// An Intel HEX file of 16-bit words, low byte first, word w at byte address 2 x w.
inline std::string WordsHex(uint32_t firstWord, const std::vector<uint16_t>& words) {
  std::string hex;
  auto record = [&hex](uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                  static_cast<unsigned>(address), static_cast<unsigned>(type));
    hex += text;
    for (uint8_t byte : data) {
      std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
      hex += text;
      sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    hex += text;
  };
  uint32_t upper = 0;
  record(0, 4, {0, 0});
  for (std::size_t i = 0; i < words.size(); i += 8) {
    const uint32_t address = (firstWord + static_cast<uint32_t>(i)) * 2;
    if ((address >> 16) != upper) {
      upper = address >> 16;
      record(0, 4, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    std::vector<uint8_t> data;
    for (std::size_t k = i; k < words.size() && k < i + 8; ++k) {
      data.push_back(static_cast<uint8_t>(words[k]));
      data.push_back(static_cast<uint8_t>(words[k] >> 8));
    }
    record(static_cast<uint16_t>(address), 0, data);
  }
  record(0, 1, {});
  return hex;
}

}  // namespace korvia::testing
