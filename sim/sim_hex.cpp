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

}  // namespace

std::string ChipHex(const SimChip& chip) {
  const bool wide = chip.Device().CoreType >= 24;
  std::map<uint32_t, uint8_t> bytes;
  for (const ChipRegion& region : chip.Regions()) {
    for (int32_t i = 0; i < region.record.Size; ++i) {
      const int64_t image = static_cast<int64_t>(region.record.Address) + i;
      const uint32_t word = region.words[static_cast<std::size_t>(i)];
      if (wide) {
        for (int b = 0; b < 4; ++b) {
          bytes[static_cast<uint32_t>(image * 4 + b)] = static_cast<uint8_t>(word >> (8 * b));
        }
      } else if (image >= kByteWideImageBase) {
        bytes[static_cast<uint32_t>(image + kByteWideImageBase)] = static_cast<uint8_t>(word);
      } else {
        bytes[static_cast<uint32_t>(image * 2)] = static_cast<uint8_t>(word);
        bytes[static_cast<uint32_t>(image * 2 + 1)] = static_cast<uint8_t>(word >> 8);
      }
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

}  // namespace korvia::sim
