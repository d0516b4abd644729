#include "sim/sim_hex.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace korvia::sim {
namespace {

// Image addresses from here up hold one byte each (HEX address = image address + 0x780000).
constexpr int64_t kByteWideImageBase = 0x780000;

void Record(std::string& out, uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  char text[16];
  std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                static_cast<unsigned>(address), static_cast<unsigned>(type));
  out += text;
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  for (uint8_t byte : data) {
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
    out += text;
    sum += byte;
  }
  std::snprintf(text, sizeof text, "%02X\n", static_cast<unsigned>((0x100 - (sum & 0xFF)) & 0xFF));
  out += text;
}

// The HEX byte addresses of a word (lowest byte first) and how many bytes it has.
int WordBytes(bool wide, int64_t image, uint32_t (&addresses)[4]) {
  if (wide) {
    for (int b = 0; b < 4; ++b) addresses[b] = static_cast<uint32_t>(image * 4 + b);
    return 4;
  }
  if (image >= kByteWideImageBase) {
    addresses[0] = static_cast<uint32_t>(image + kByteWideImageBase);
    return 1;
  }
  addresses[0] = static_cast<uint32_t>(image * 2);
  addresses[1] = static_cast<uint32_t>(image * 2 + 1);
  return 2;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ChipHex(const SimChip& chip) {
  const bool wide = chip.Device().CoreType >= 24;
  std::map<uint32_t, uint8_t> bytes;
  for (const ChipRegion& region : chip.Regions()) {
    for (int32_t i = 0; i < region.record.Size; ++i) {
      const uint32_t word = region.words[static_cast<std::size_t>(i)];
      uint32_t addresses[4];
      const int count = WordBytes(wide, int64_t{region.record.Address} + i, addresses);
      for (int b = 0; b < count; ++b) bytes[addresses[b]] = static_cast<uint8_t>(word >> (8 * b));
    }
  }

  std::string out;
  int64_t upper = -1;
  std::vector<uint8_t> run;
  uint32_t runStart = 0;
  auto flush = [&] {
    if (run.empty()) return;
    if (static_cast<int64_t>(runStart >> 16) != upper) {
      upper = runStart >> 16;
      Record(out, 0, 4, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    Record(out, static_cast<uint16_t>(runStart & 0xFFFF), 0, run);
    run.clear();
  };
  for (const auto& [address, byte] : bytes) {
    const bool continues = !run.empty() && address == runStart + run.size() && run.size() < 16 &&
                           (address >> 16) == (runStart >> 16);
    if (!continues) {
      flush();
      runStart = address;
    }
    run.push_back(byte);
  }
  flush();
  Record(out, 0, 1, {});
  return out;
}

bool LoadChipHex(SimChip& chip, const std::string& text, std::string& error) {
  std::map<uint32_t, uint8_t> bytes;
  uint32_t upper = 0;
  std::size_t pos = 0;
  int lineNumber = 0;
  bool ended = false;
  while (pos < text.size() && !ended) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    std::vector<uint8_t> raw;
    bool good = line[0] == ':' && line.size() % 2 == 1 && line.size() >= 11;
    for (std::size_t i = 1; good && i + 1 < line.size(); i += 2) {
      const int hi = HexDigit(line[i]);
      const int lo = HexDigit(line[i + 1]);
      good = hi >= 0 && lo >= 0;
      raw.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    unsigned sum = 0;
    for (uint8_t byte : raw) sum += byte;
    good = good && raw.size() == raw[0] + 5u && (sum & 0xFF) == 0;
    if (!good) {
      error = "bad record on line " + std::to_string(lineNumber);
      return false;
    }
    const uint32_t offset = (static_cast<uint32_t>(raw[1]) << 8) | raw[2];
    switch (raw[3]) {
      case 0:
        for (uint32_t i = 0; i < raw[0]; ++i) bytes[(upper << 16) + offset + i] = raw[4 + i];
        break;
      case 1:
        ended = true;
        break;
      case 4:
        if (raw[0] != 2) {
          error = "bad address record on line " + std::to_string(lineNumber);
          return false;
        }
        upper = (static_cast<uint32_t>(raw[4]) << 8) | raw[5];
        break;
      default:
        break;  // start addresses and the like carry no memory
    }
  }
  const bool wide = chip.Device().CoreType >= 24;
  for (ChipRegion& region : chip.Regions()) {
    if (region.record.Type == RegionType::DID) continue;
    const uint32_t mask = static_cast<uint32_t>(region.record.Mask);
    for (int32_t i = 0; i < region.record.Size; ++i) {
      uint32_t addresses[4];
      const int count = WordBytes(wide, int64_t{region.record.Address} + i, addresses);
      uint32_t word = 0;
      bool present = true;
      for (int b = 0; b < count && present; ++b) {
        const auto it = bytes.find(addresses[b]);
        present = it != bytes.end();
        if (present) word |= static_cast<uint32_t>(it->second) << (8 * b);
      }
      if (present) region.words[static_cast<std::size_t>(i)] = word & mask;
    }
  }
  return true;
}

}  // namespace korvia::sim
