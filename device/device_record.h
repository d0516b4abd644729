// The description of the selected target device, as read from its .qdf file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvia {

enum class RegionType : int32_t { CODE = 0, DATA = 1, UID = 2, CONFIG = 3, CALIB = 4, DID = 5 };

// The names the device files, JSON output and messages use for the region types.
std::string_view RegionTypeName(RegionType type);

inline constexpr int kMaxRegions = 8;
inline constexpr int kMaxConfigWords = 16;
inline constexpr int kMaxConfigGroups = 64;
inline constexpr int kMaxConfigItems = 32;
inline constexpr std::size_t kRegionNameLength = 19;
inline constexpr std::size_t kConfigNameLength = 39;

struct RegionRecord {
  std::string Name;  // at most kRegionNameLength characters
  RegionType Type = RegionType::CODE;
  int32_t BlockSize = 1;
  int32_t EraseBlockSize = 1;
  int32_t Algorithm = 0;
  int32_t ProgCount = 0;
  int32_t ProgMult = 0;
  int32_t ProgTime = 0;
  int32_t EraseTime = 0;
  int32_t Address = 0;
  int32_t Start = 0;
  int32_t Size = 0;
  int32_t Mask = 0xFFFF;
};

struct ConfigItem {
  std::string ItemName;  // at most kConfigNameLength characters
  int32_t ItemValue = 0;
};

struct ConfigGroup {
  std::string GroupName;  // at most kConfigNameLength characters
  int32_t GroupMask = 0;
  std::vector<ConfigItem> Items;  // at most kMaxConfigItems
};

struct ConfigWord {
  int32_t ConfigBase = 0;
  int32_t ConfigMask = 0;
  std::vector<ConfigGroup> Groups;  // at most kMaxConfigGroups
};

struct DeviceRecord {
  int32_t CoreType = 14;
  int32_t DeviceID = 0;
  int32_t PowerUp = 0;
  int32_t VddMax = 194;
  int32_t VppVolt = 208;
  int32_t RegionCount = 0;
  std::array<RegionRecord, kMaxRegions> Regions{};
  std::array<ConfigWord, kMaxConfigWords> Config{};

  // Configuration word k of the CONFIG region; words past the sixteenth have no description and
  // read as an empty word (no groups, base 0, mask 0).
  const ConfigWord& ConfigWordAt(int32_t k) const;
};

// Region defaults for all eight records: empty name, CODE, block sizes 1, everything else 0 and
// mask 0xFFFF.
void ResetRegions(DeviceRecord& device);

// Empties all sixteen configuration words with their groups and items.
void ClearConfigTable(DeviceRecord& device);

}  // namespace korvia
