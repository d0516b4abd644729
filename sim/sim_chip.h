// The target chip the programmer simulator holds: one array of words per region of a device
// description, addressed the way the programmer addresses them (region Start + index) and the
// way a boot loader does (region Address + index).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_record.h"

namespace korvia::sim {

struct ChipRegion {
  RegionRecord record;
  std::vector<uint32_t> words;
};

class SimChip {
 public:
  // A blank chip: every word at its region's Mask, except the device ID words, which hold
  // `deviceId` (default: the description's DeviceID), and the calibration words, which hold
  // `calibration` when given.
  explicit SimChip(const DeviceRecord& device, std::optional<uint32_t> deviceId = std::nullopt,
                   std::optional<uint32_t> calibration = std::nullopt);

  const DeviceRecord& Device() const { return device_; }
  std::vector<ChipRegion>& Regions() { return regions_; }
  const std::vector<ChipRegion>& Regions() const { return regions_; }

  // The region holding a programmer address (Start based) or an image address (Address
  // based), with the word's index in it; nullptr when no region holds it.
  ChipRegion* AtStart(int64_t address, int32_t& index);
  ChipRegion* AtImage(int64_t address, int32_t& index);
  ChipRegion* OfType(RegionType type);

  // Programs one word. Flash regions (code, user ID, calibration) can only clear bits, so a word
  // programmed over one that was not erased holds both values ANDed; data EEPROM and
  // configuration words take the new value. Device ID words cannot be written. Returns the word
  // now held.
  uint32_t Program(ChipRegion& region, int32_t index, uint32_t value);
  // Erases `count` words from `first` (clamped to the region); device ID words are not erased.
  void Erase(ChipRegion& region, int32_t first, int32_t count);
  void EraseAll(ChipRegion& region) { Erase(region, 0, region.record.Size); }

  static uint32_t Erased(const ChipRegion& region) {
    return static_cast<uint32_t>(region.record.Mask);
  }
  static bool IsBlank(const ChipRegion& region, int32_t index) {
    return region.words[static_cast<std::size_t>(index)] == Erased(region);
  }

 private:
  DeviceRecord device_;
  std::vector<ChipRegion> regions_;
};

}  // namespace korvia::sim
