// The configuration words by name: every group of the device's configuration words is one row
// with the choice it shows. Decode takes the image's words into the rows; encode puts the rows
// back, and bits that no group covers always take the word's base value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_record.h"
#include "device/memory_image.h"

namespace korvia {

// The configuration window shows at most this many rows; groups past it have no row and keep
// the base value's bits when encoding.
inline constexpr int kMaxConfigRows = 511;

// One row: a copy of its group as the window lists it, and the choice it shows.
struct ConfigRow {
  std::string Caption;            // GroupName
  int32_t Word = 0;               // the configuration word the group belongs to
  int32_t Mask = 0;               // GroupMask
  std::vector<ConfigItem> Items;  // the choices in file order
  int Choice = -1;                // index into Items; -1 only for a group without choices
};

class ConfigModel {
 public:
  // One row per group of words 0 to 15 in file order, each on its first choice.
  void Build(const DeviceRecord& device);

  // For every CONFIG region: each word's value (its base when the image holds none) selects, in
  // every group, the first choice whose value equals the word's bits under the group's mask. A
  // group whose bits match no choice keeps its current one.
  void Decode(const DeviceRecord& device, const MemoryImage& image);

  // For every CONFIG region: each word becomes its base value with every group's bits replaced
  // by the value of the row's choice.
  void Encode(const DeviceRecord& device, MemoryImage& image) const;

  const std::vector<ConfigRow>& Rows() const { return rows_; }

  // Selects a choice of a row (both 0-based); false when either is out of range.
  bool Choose(std::size_t row, int choice);

  // The value of a row's choice; nullopt for a row that does not exist or has no choice.
  std::optional<int32_t> Value(std::size_t row) const;

  // Rows whose caption equals `name` without regard to case.
  std::vector<std::size_t> FindRows(std::string_view name) const;
  // The first choice of a row named `name` without regard to case, or -1.
  int FindChoice(std::size_t row, std::string_view name) const;

 private:
  std::vector<ConfigRow> rows_;
};

}  // namespace korvia
