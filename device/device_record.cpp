#include "device/device_record.h"

namespace korvia {

std::string_view RegionTypeName(RegionType type) {
  switch (type) {
    case RegionType::CODE:
      return "CODE";
    case RegionType::DATA:
      return "DATA";
    case RegionType::UID:
      return "UID";
    case RegionType::CONFIG:
      return "CONFIG";
    case RegionType::CALIB:
      return "CALIB";
    case RegionType::DID:
      return "DID";
  }
  return "?";
}

const ConfigWord& DeviceRecord::ConfigWordAt(int32_t k) const {
  static const ConfigWord kEmpty{};
  if (k < 0 || k >= kMaxConfigWords) return kEmpty;
  return Config[static_cast<std::size_t>(k)];
}

void ResetRegions(DeviceRecord& device) {
  for (RegionRecord& region : device.Regions) region = RegionRecord{};
}

void ClearConfigTable(DeviceRecord& device) {
  for (ConfigWord& word : device.Config) {
    word.ConfigBase = 0;
    word.ConfigMask = 0;
    word.Groups.clear();
  }
}

}  // namespace korvia
