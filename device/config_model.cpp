#include "device/config_model.h"

#include <algorithm>
#include <cctype>

namespace korvia {
namespace {

bool SameWithoutCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Calls visit(word address, word number, first row of the word) for every word of every CONFIG
// region. Rows are numbered from the first word of each region again, as the window lists them.
template <typename Visit>
void ForEachConfigWord(const DeviceRecord& device, Visit visit) {
  for (int r = 0; r < device.RegionCount && r < kMaxRegions; ++r) {
    const RegionRecord& region = device.Regions[static_cast<std::size_t>(r)];
    if (region.Type != RegionType::CONFIG) continue;
    // Only the words the configuration table can describe: a description may give the region
    // any size (a damaged one two thousand million words), and past the table no word has
    // groups or a base to decode or encode.
    const int32_t words = std::min<int32_t>(region.Size, kMaxConfigWords);
    std::size_t row = 0;
    for (int32_t k = 0; k < words; ++k) {
      visit(RegionWordAddress(region, k), k, row);
      row += device.ConfigWordAt(k).Groups.size();
    }
  }
}

}  // namespace

void ConfigModel::Build(const DeviceRecord& device) {
  rows_.clear();
  for (int32_t w = 0; w < kMaxConfigWords; ++w) {
    for (const ConfigGroup& group : device.ConfigWordAt(w).Groups) {
      if (rows_.size() >= static_cast<std::size_t>(kMaxConfigRows)) return;
      rows_.push_back(ConfigRow{group.GroupName, w, group.GroupMask, group.Items,
                                group.Items.empty() ? -1 : 0});
    }
  }
}

void ConfigModel::Decode(const DeviceRecord& device, const MemoryImage& image) {
  ForEachConfigWord(device, [&](int32_t address, int32_t k, std::size_t row) {
    const ConfigWord& word = device.ConfigWordAt(k);
    int32_t value = image.ReadWord(address);
    if (value == NoData) value = word.ConfigBase;
    for (const ConfigGroup& group : word.Groups) {
      if (row < rows_.size()) {
        const std::vector<ConfigItem>& items = rows_[row].Items;
        const auto match = std::find_if(items.begin(), items.end(), [&](const ConfigItem& item) {
          return (value & group.GroupMask) == item.ItemValue;
        });
        if (match != items.end()) rows_[row].Choice = static_cast<int>(match - items.begin());
      }
      ++row;
    }
  });
}

void ConfigModel::Encode(const DeviceRecord& device, MemoryImage& image) const {
  ForEachConfigWord(device, [&](int32_t address, int32_t k, std::size_t row) {
    const ConfigWord& word = device.ConfigWordAt(k);
    int32_t value = word.ConfigBase;
    for (const ConfigGroup& group : word.Groups) {
      // A group without a row or without choices has nothing to say: its bits stay at the base
      // value rather than becoming the window's "no value" (-1) and wiping the whole word.
      if (const auto choice = Value(row)) value = (value & ~group.GroupMask) | *choice;
      ++row;
    }
    image.WriteWord(address, value);
  });
}

bool ConfigModel::Choose(std::size_t row, int choice) {
  if (row >= rows_.size() || choice < 0 ||
      static_cast<std::size_t>(choice) >= rows_[row].Items.size()) {
    return false;
  }
  rows_[row].Choice = choice;
  return true;
}

std::optional<int32_t> ConfigModel::Value(std::size_t row) const {
  if (row >= rows_.size() || rows_[row].Choice < 0) return std::nullopt;
  return rows_[row].Items[static_cast<std::size_t>(rows_[row].Choice)].ItemValue;
}

std::vector<std::size_t> ConfigModel::FindRows(std::string_view name) const {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (SameWithoutCase(rows_[i].Caption, name)) found.push_back(i);
  }
  return found;
}

int ConfigModel::FindChoice(std::size_t row, std::string_view name) const {
  if (row >= rows_.size()) return -1;
  const std::vector<ConfigItem>& items = rows_[row].Items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (SameWithoutCase(items[i].ItemName, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace korvia
