#include "sim/sim_chip.h"

#include <algorithm>

namespace korvia::sim {

SimChip::SimChip(const DeviceRecord& device, std::optional<uint32_t> deviceId,
                 std::optional<uint32_t> calibration)
    : device_(device) {
  for (int i = 0; i < device.RegionCount && i < kMaxRegions; ++i) {
    const RegionRecord& record = device.Regions[static_cast<std::size_t>(i)];
    ChipRegion region{
        record, std::vector<uint32_t>(static_cast<std::size_t>(std::max<int32_t>(record.Size, 0)))};
    const uint32_t mask = static_cast<uint32_t>(record.Mask);
    std::fill(region.words.begin(), region.words.end(), mask);
    if (record.Type == RegionType::DID && !region.words.empty()) {
      region.words[0] = deviceId.value_or(static_cast<uint32_t>(device.DeviceID)) & mask;
    }
    if (record.Type == RegionType::CALIB && calibration) {
      std::fill(region.words.begin(), region.words.end(), *calibration & mask);
    }
    regions_.push_back(std::move(region));
  }
}

ChipRegion* SimChip::AtStart(int64_t address, int32_t& index) {
  for (ChipRegion& region : regions_) {
    const int64_t offset = address - region.record.Start;
    if (offset >= 0 && offset < region.record.Size) {
      index = static_cast<int32_t>(offset);
      return &region;
    }
  }
  return nullptr;
}

ChipRegion* SimChip::AtImage(int64_t address, int32_t& index) {
  for (ChipRegion& region : regions_) {
    const int64_t offset = address - region.record.Address;
    if (offset >= 0 && offset < region.record.Size) {
      index = static_cast<int32_t>(offset);
      return &region;
    }
  }
  return nullptr;
}

ChipRegion* SimChip::OfType(RegionType type) {
  for (ChipRegion& region : regions_) {
    if (region.record.Type == type) return &region;
  }
  return nullptr;
}

uint32_t SimChip::Program(ChipRegion& region, int32_t index, uint32_t value) {
  uint32_t& word = region.words[static_cast<std::size_t>(index)];
  const uint32_t mask = static_cast<uint32_t>(region.record.Mask);
  switch (region.record.Type) {
    case RegionType::DID:
      break;
    case RegionType::DATA:
    case RegionType::CONFIG:
      word = value & mask;
      break;
    case RegionType::CODE:
    case RegionType::UID:
    case RegionType::CALIB:
      word &= value & mask;
      break;
  }
  return word;
}

void SimChip::Erase(ChipRegion& region, int32_t first, int32_t count) {
  if (region.record.Type == RegionType::DID) return;
  const int32_t begin = std::clamp<int32_t>(first, 0, region.record.Size);
  const int32_t end = std::clamp<int32_t>(first + std::max(count, 0), begin, region.record.Size);
  std::fill(region.words.begin() + begin, region.words.begin() + end, Erased(region));
}

}  // namespace korvia::sim
