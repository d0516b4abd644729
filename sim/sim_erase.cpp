#include "sim/sim_erase.h"

#include <optional>

namespace korvia::sim {
namespace {

using T = RegionType;

// Calibration words sit at the end of program memory: whatever erases program memory takes them.
constexpr RegionSet kProgram = Regions(T::CODE, T::CALIB);
constexpr RegionSet kData = Regions(T::DATA);
constexpr RegionSet kUserId = Regions(T::UID);
constexpr RegionSet kConfig = Regions(T::CONFIG);
constexpr RegionSet kChip = kProgram | kData | kUserId | kConfig;

// One erase family: what a bulk erase takes when the setup names each region type, and whether
// the family has row erases (and with them a low-voltage form).
struct Family {
  RegionSet code;  // also for a setup naming the calibration words
  RegionSet data;
  RegionSet userId;
  RegionSet config;
  bool rows;
};

std::optional<Family> FamilyOf(int algorithm) {
  switch (algorithm) {
    case 1:  // 16F84A: the protect-disable sequence at the configuration word clears the chip
    case 7:
      return Family{kProgram, kData, kChip, kChip, false};
    case 2:  // older flash mid-range: from the user ID area everything, from the configuration
             // word all but the user IDs
      return Family{kProgram, kData, kChip, kChip & ~kUserId, false};
    case 12:  // 18F6310: one chip erase, whichever region asks
      return Family{kChip, kChip, kChip, kChip, false};
    case 3:  // PIC18 with panel and row erases
    case 4:
    case 11:
      return Family{kProgram, kData, kChip, kChip, true};
    case 5:  // 12F675: program memory takes the configuration word; data has its own erase
      return Family{kProgram | kConfig, kData, kProgram | kUserId | kConfig,
                    kProgram | kUserId | kConfig, false};
    case 6:  // 16F87XA: Chip Erase; from program memory only the code
    case 8:
      return Family{kProgram, kData, kChip, kChip & ~kUserId, true};
    case 9:  // 16F628A: program memory with the configuration word, the user IDs from their area
      return Family{kProgram | kConfig, kData, kProgram | kUserId | kConfig,
                    kProgram | kUserId | kConfig, true};
    case 10:  // baseline with a backup calibration word among the user IDs
      return Family{kProgram | kConfig, kData, kProgram | kUserId | kConfig, kProgram | kConfig,
                    false};
    case 13:  // PIC18 J: one chip erase for code and the flash configuration words
      return Family{kChip, kData, kChip, kChip, false};
    case 14:  // 16F72X
      return Family{kProgram | kConfig, kData, kChip, kChip, true};
    case 15:  // baseline with flash data memory and a backup calibration word
      return Family{kProgram | kConfig, kData, kUserId, kProgram | kConfig, false};
    case 16:  // 18FxxK20: a chip erase that keeps the user IDs, which have their own erase
      return Family{kProgram, kData, kUserId, kChip & ~kUserId, true};
    case 17:  // keyed block erases: every area on its own
      return Family{kProgram, kData, kUserId, kConfig, true};
    case 24:  // dsPIC33F / PIC24H: erase all
    case 25:
    case 26:
    case 33:
      return Family{kChip, kData, kChip, kChip, false};
    case 30:  // dsPIC30F: erase all from code or calibration, pages and rows at low voltage
    case 31:
      return Family{kChip, kData, kChip, kChip, true};
    default:  // 0 (no electrical erase) and numbers no family uses
      return std::nullopt;
  }
}

EraseEffect Bulk(RegionSet regions) {
  return {EraseKind::Bulk, regions};
}

}  // namespace

EraseEffect ChooseErase(const EraseRequest& request) {
  const std::optional<Family> family = FamilyOf(request.algorithm);
  if (!family || request.region == T::DID) return {};
  const int algorithm = request.algorithm;

  if (family->rows) {
    if (request.addressed) return {EraseKind::Row, 0};
    if (request.lowVoltage) {
      // No bulk erase at low voltage. The 16F72X user IDs are a row of the configuration area,
      // which the firmware erases when a bulk is addressed there.
      if (algorithm == 14 && request.region == T::CONFIG) return Bulk(kUserId);
      return {};
    }
  }

  switch (request.region) {
    case T::CODE:
    case T::CALIB:
      return Bulk(family->code);
    case T::DATA:
      // The baseline data memory is erased from inside it: the pointer must be there.
      if (algorithm == 15 && !request.addressed) return {};
      return Bulk(family->data);
    case T::UID:
      // A baseline core reaches its user ID area only through an address in it.
      if ((algorithm == 2 || algorithm == 12) && request.coreType == 12 && !request.addressed) {
        return {};
      }
      return Bulk(family->userId);
    case T::CONFIG:
      return Bulk(family->config);
    case T::DID:
      break;
  }
  return {};
}

}  // namespace korvia::sim
