#include "device/memory_image.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/program_options.h"

namespace korvia {

MemoryImage::MemoryImage() : slots_(kImageSlots, NoData) {}

void MemoryImage::Clear() {
  std::fill(slots_.begin(), slots_.end(), NoData);
}

int32_t RegionWordAddress(const RegionRecord& region, int32_t index) {
  const int64_t address = int64_t{region.Address} + index;
  return address < 0 || address > INT32_MAX ? -1 : static_cast<int32_t>(address);
}

bool FindRegion(const DeviceRecord& device, int& currentRegion, RegionType type) {
  for (int i = 0; i < device.RegionCount; ++i) {
    if (device.Regions[static_cast<std::size_t>(i)].Type == type) {
      currentRegion = i;
      return true;
    }
  }
  currentRegion = 0;
  return false;
}

int32_t DisplayAddress(const DeviceRecord& device, int currentRegion, int32_t index) {
  const RegionRecord& region = device.Regions[static_cast<std::size_t>(currentRegion)];
  int64_t shown = index;
  if (region.Type == RegionType::CODE || region.Type == RegionType::CALIB) shown += region.Address;
  const bool byteAddressed =
      device.CoreType >= 24 || (device.CoreType == 18 && region.Type != RegionType::DATA);
  // Wraps like the 32-bit arithmetic it stands for; garbage device files must not overflow.
  return static_cast<int32_t>(byteAddressed ? shown * 2 : shown);
}

bool MatchDeviceID(const DeviceRecord& device, int32_t id) {
  int32_t mask = 0xFFFF;
  for (int i = 0; i < device.RegionCount; ++i) {
    const RegionRecord& region = device.Regions[static_cast<std::size_t>(i)];
    if (region.Type == RegionType::DID) {
      mask = region.Mask;
      break;
    }
  }
  return (id & mask) == device.DeviceID;
}

bool IsRegionSelected(const DeviceRecord& device, int currentRegion, const ProgramOptions& options,
                      RegionOp op) {
  if (currentRegion < 0 || currentRegion >= kMaxRegions) return false;
  using O = ProgramOptions;
  // Rows: region type; columns: Program, Verify, Read, Blank check, Erase.
  static constexpr bool O::*kTable[6][5] = {
      {&O::ProgramCode, &O::VerifyCode, &O::ReadCode, &O::BlankCheckCode, &O::EraseCode},
      {&O::ProgramData, &O::VerifyData, &O::ReadData, &O::BlankCheckData, &O::EraseData},
      {&O::ProgramUserID, &O::VerifyUserID, &O::ReadUserID, &O::BlankCheckUserID, &O::EraseUserID},
      {&O::ProgramConfiguration, &O::VerifyConfiguration, &O::ReadConfiguration,
       &O::BlankCheckConfiguration, &O::EraseConfiguration},
      {&O::ProgramCalibration, &O::VerifyCalibration, &O::ReadCalibration,
       &O::BlankCheckCalibration, &O::EraseCalibration},
      {nullptr, nullptr, &O::ReadDeviceID, nullptr, nullptr},
  };
  const int type = static_cast<int>(device.Regions[static_cast<std::size_t>(currentRegion)].Type);
  const int column = static_cast<int>(op);
  if (type < 0 || type > 5 || column < 0 || column > 4) return false;
  bool O::*field = kTable[type][column];
  return field != nullptr && options.*field;
}

uint16_t ComputeChecksum(const DeviceRecord& device, const MemoryImage& image) {
  uint32_t sum = 0;
  for (int r = 0; r < device.RegionCount; ++r) {
    const RegionRecord& region = device.Regions[static_cast<std::size_t>(r)];
    if (region.Type != RegionType::CODE && region.Type != RegionType::CONFIG) continue;
    for (int32_t i = 0; i < region.Size; ++i) {
      const int32_t mask =
          region.Type == RegionType::CONFIG ? device.ConfigWordAt(i).ConfigMask : region.Mask;
      const uint32_t v = static_cast<uint32_t>(image.ReadWord(RegionWordAddress(region, i)) & mask);
      if (device.CoreType >= 24) {
        sum += (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF);
      } else if (device.CoreType == 18) {
        sum += (v & 0xFF) + ((v >> 8) & 0xFF);
      } else {
        sum += v;
      }
    }
  }
  return static_cast<uint16_t>(sum & 0xFFFF);
}

}  // namespace korvia
