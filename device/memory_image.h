// The memory image: the words to program into the chip, or read from it, for all regions of the
// current device, addressed through one fixed map.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/device_record.h"

namespace korvia {

inline constexpr int32_t NoData = -1;
inline constexpr int32_t kImageSlots = 0x22000;

class MemoryImage {
 public:
  MemoryImage();

  // Slot of an image address, or -1 when the address is outside the map. Inline: every HEX byte
  // read or written goes through it.
  static int32_t MapAddress(int32_t address) {
    if (address < 0) return -1;
    switch (address >> 16) {
      case 0x00:
      case 0x01: return address;
      case 0x10: return 0x21000 + (address & 0xFF);
      case 0x18: return 0x21800 + (address & 0xFF);
      case 0x1F: return 0x21F00 + (address & 0xFF);
      case 0x3F: return 0x20000 + (address & 0xFFF);
      case 0x40: return 0x21000 + (address & 0x7FF);
      case 0x78: return 0x20000 + (address & 0xFFF);
      case 0x7C: return 0x21800 + (address & 0xFF);
      case 0x7F: return 0x21F00 + (address & 0xFF);
      default: return -1;
    }
  }

  int32_t ReadWord(int32_t address) const {
    const int32_t slot = MapAddress(address);
    return slot < 0 ? NoData : slots_[static_cast<std::size_t>(slot)];
  }
  bool WriteWord(int32_t address, int32_t value) {
    const int32_t slot = MapAddress(address);
    if (slot < 0) return false;
    slots_[static_cast<std::size_t>(slot)] = value;
    return true;
  }
  void Clear();

  std::span<const int32_t> Slots() const { return slots_; }

 private:
  std::vector<int32_t> slots_;
};

// The operation a region is selected for in the Options menu.
enum class RegionOp : int { Program = 0, Verify = 1, Read = 2, BlankCheck = 3, Erase = 4 };

struct ProgramOptions;

// Image address of word `index` of a region, or -1 (unmapped) when it would leave the int range.
int32_t RegionWordAddress(const RegionRecord& region, int32_t index);

// Region lookups shared by every engine and window. `currentRegion` is the program-wide
// CurrentRegion index.
bool FindRegion(const DeviceRecord& device, int& currentRegion, RegionType type);
int32_t DisplayAddress(const DeviceRecord& device, int currentRegion, int32_t index);
bool MatchDeviceID(const DeviceRecord& device, int32_t id);
bool IsRegionSelected(const DeviceRecord& device, int currentRegion, const ProgramOptions& options,
                      RegionOp op);
uint16_t ComputeChecksum(const DeviceRecord& device, const MemoryImage& image);

}  // namespace korvia
