// What the simulated programmer firmware erases for 'e': chosen by the setup block (the region's
// algorithm, the core type, the region type, the Low Voltage Erase bit) and by whether the address
// pointer names a device word. The families mirror the chips the algorithms are for; the table
// is in sim/README.md.
#pragma once

#include <cstdint>

#include "device/device_record.h"

namespace korvia::sim {

// A set of region types, one bit per RegionType.
using RegionSet = uint8_t;

constexpr RegionSet Regions(RegionType type) {
  return static_cast<RegionSet>(1u << static_cast<unsigned>(type));
}
template <typename... Types>
constexpr RegionSet Regions(RegionType first, Types... rest) {
  return static_cast<RegionSet>(Regions(first) | Regions(rest...));
}
constexpr bool Has(RegionSet set, RegionType type) {
  return (set & Regions(type)) != 0;
}

struct EraseRequest {
  int algorithm = 0;                     // setup byte 9
  int coreType = 14;                     // setup byte 7
  RegionType region = RegionType::CODE;  // setup byte 8
  bool lowVoltage = false;               // setup byte 13, bit 1
  bool addressed = false;  // the address pointer names a device word, not a programmer block
};

enum class EraseKind {
  Refused,  // acknowledged with 1, nothing erased
  Row,      // the erase block at the address pointer, in the setup's region
  Bulk,     // every region whose type is in `regions`
};

struct EraseEffect {
  EraseKind kind = EraseKind::Refused;
  RegionSet regions = 0;

  bool operator==(const EraseEffect&) const = default;
};

EraseEffect ChooseErase(const EraseRequest& request);

}  // namespace korvia::sim
