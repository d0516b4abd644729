#include "device/device_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/app_context.h"
#include "app/configuration.h"
#include "app/counters.h"
#include "app/messages.h"
#include "device/line_reader.h"

namespace korvia {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unsigned, wrapping arithmetic: oversized values keep their low 32 bits instead of overflowing.
int32_t ParseHex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}

int32_t ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// ASCII case folding: keys are ASCII, and the C locale's tolower is a library call per byte.
char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool StartsWithKey(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (Fold(line[i]) != Fold(key[i])) return false;
  }
  return true;
}

enum class Key {
  CoreType,
  DeviceID,
  PowerUp,
  VddMax,
  VppVolt,
  RegionCode,
  RegionCalib,
  RegionData,
  RegionUid,
  RegionConfig,
  RegionDid,
  Name,
  Address,
  Start,
  Size,
  BlockSize,
  EraseBlockSize,
  Mask,
  Algorithm,
  ProgCount,
  ProgMult,
  ProgTime,
  EraseTime,
  ConfigLoc,
  ConfigBase,
  ConfigMask,
  GroupName,
  GroupMask,
  ItemName,
  ItemValue,
};

struct KeyEntry {
  std::string_view text;
  Key key;
};

// Tested in this order; the first match decides.
constexpr std::array<KeyEntry, 30> kKeys{{
    {"CoreType=", Key::CoreType},
    {"DeviceID=", Key::DeviceID},
    {"PowerUp=", Key::PowerUp},
    {"VddMax=", Key::VddMax},
    {"VppVolt=", Key::VppVolt},
    {"Region=CODE", Key::RegionCode},
    {"Region=CALIB", Key::RegionCalib},
    {"Region=DATA", Key::RegionData},
    {"Region=UID", Key::RegionUid},
    {"Region=CONFIG", Key::RegionConfig},
    {"Region=DID", Key::RegionDid},
    {"Name=", Key::Name},
    {"Address=", Key::Address},
    {"Start=", Key::Start},
    {"Size=", Key::Size},
    {"BlockSize=", Key::BlockSize},
    {"EraseBlockSize=", Key::EraseBlockSize},
    {"Mask=", Key::Mask},
    {"Algorithm=", Key::Algorithm},
    {"ProgCount=", Key::ProgCount},
    {"ProgMult=", Key::ProgMult},
    {"ProgTime=", Key::ProgTime},
    {"EraseTime=", Key::EraseTime},
    {"ConfigLoc=", Key::ConfigLoc},
    {"ConfigBase=", Key::ConfigBase},
    {"ConfigMask=", Key::ConfigMask},
    {"GroupName=", Key::GroupName},
    {"GroupMask=", Key::GroupMask},
    {"ItemName=", Key::ItemName},
    {"ItemValue=", Key::ItemValue},
}};

std::string Truncated(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, length));
}

}  // namespace

int32_t ParseNumber(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return 0;
  std::string_view value = line.substr(equals + 1);
  std::size_t length = 0;
  while (length < value.size() && !IsBlank(value[length])) ++length;
  value = value.substr(0, length);
  if (value.empty()) return 0;
  if (value.front() == '$') return ParseHex(value.substr(1));
  const char last = value.back();
  if (last == 'h' || last == 'H' || StartsWithKey(value, "0x")) return ParseHex(value);
  return ParseDecimal(value);
}

std::string ParseQuotedName(std::string_view line, std::size_t maxLength) {
  const std::size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  std::string_view name = line.substr(open + 1);
  const std::size_t close = name.find('"');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return Truncated(name, maxLength);
}

DeviceFileParser::DeviceFileParser(DeviceRecord& device, ErrorSink error)
    : device_(device), error_(std::move(error)) {}

RegionRecord* DeviceFileParser::CurrentRegionRecord() {
  if (device_.RegionCount <= 0) return nullptr;
  return &device_.Regions[static_cast<std::size_t>(device_.RegionCount - 1)];
}

void DeviceFileParser::ParseDeviceLine(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  line.remove_prefix(first);

  if (line.empty()) return;
  const char initial = Fold(line[0]);
  const auto match = std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyEntry& entry) {
    return Fold(entry.text[0]) == initial && StartsWithKey(line, entry.text);
  });
  if (match == kKeys.end()) return;
  const Key key = match->key;

  auto startRegion = [&](RegionType type) {
    if (device_.RegionCount >= kMaxRegions) {
      error_("Too many Regions specified in device file.");
      return;
    }
    RegionRecord& region = device_.Regions[static_cast<std::size_t>(device_.RegionCount++)];
    region.Type = type;
  };
  ConfigWord& word = device_.Config[static_cast<std::size_t>(configWord_)];

  switch (key) {
    case Key::CoreType:
      device_.CoreType = ParseNumber(line);
      return;
    case Key::DeviceID:
      device_.DeviceID = ParseNumber(line);
      return;
    case Key::PowerUp:
      device_.PowerUp = ParseNumber(line);
      return;
    case Key::VddMax:
      device_.VddMax = ParseNumber(line);
      return;
    case Key::VppVolt:
      device_.VppVolt = ParseNumber(line);
      return;
    case Key::RegionCode:
      startRegion(RegionType::CODE);
      return;
    case Key::RegionCalib:
      startRegion(RegionType::CALIB);
      return;
    case Key::RegionData:
      startRegion(RegionType::DATA);
      return;
    case Key::RegionUid:
      startRegion(RegionType::UID);
      return;
    case Key::RegionConfig:
      startRegion(RegionType::CONFIG);
      return;
    case Key::RegionDid:
      startRegion(RegionType::DID);
      return;
    case Key::Name:
    case Key::Address:
    case Key::Start:
    case Key::Size:
    case Key::BlockSize:
    case Key::EraseBlockSize:
    case Key::Mask:
    case Key::Algorithm:
    case Key::ProgCount:
    case Key::ProgMult:
    case Key::ProgTime:
    case Key::EraseTime: {
      RegionRecord* region = CurrentRegionRecord();
      if (region == nullptr) {
        error_("Invalid Region specified in device file.");
        return;
      }
      if (key == Key::Name) {
        region->Name = ParseQuotedName(line, kRegionNameLength);
        return;
      }
      const int32_t value = ParseNumber(line);
      switch (key) {
        case Key::Address:
          region->Address = value;
          break;
        case Key::Start:
          region->Start = value;
          break;
        case Key::Size:
          region->Size = value;
          break;
        case Key::BlockSize:
          region->BlockSize = value;
          break;
        case Key::EraseBlockSize:
          region->EraseBlockSize = value;
          break;
        case Key::Mask:
          region->Mask = value;
          break;
        case Key::Algorithm:
          region->Algorithm = value;
          break;
        case Key::ProgCount:
          region->ProgCount = value;
          break;
        case Key::ProgMult:
          region->ProgMult = value;
          break;
        case Key::ProgTime:
          region->ProgTime = value;
          break;
        case Key::EraseTime:
          region->EraseTime = value;
          break;
        default:
          break;
      }
      return;
    }
    case Key::ConfigLoc: {
      const int32_t location = ParseNumber(line);
      if (location < 0 || location >= kMaxConfigWords) {
        error_("Invalid Configuration location specified in device file.");
        configWord_ = 0;
      } else {
        configWord_ = location;
      }
      return;
    }
    case Key::ConfigBase:
      word.ConfigBase = ParseNumber(line);
      return;
    case Key::ConfigMask:
      word.ConfigMask = ParseNumber(line);
      return;
    case Key::GroupName:
      if (static_cast<int>(word.Groups.size()) >= kMaxConfigGroups) {
        error_("Too many configuration groups specified in device file.");
        return;
      }
      word.Groups.push_back(ConfigGroup{ParseQuotedName(line, kConfigNameLength), 0, {}});
      return;
    case Key::GroupMask:
      if (!word.Groups.empty()) word.Groups.back().GroupMask = ParseNumber(line);
      return;
    case Key::ItemName: {
      if (word.Groups.empty()) return;
      ConfigGroup& group = word.Groups.back();
      if (static_cast<int>(group.Items.size()) >= kMaxConfigItems) {
        error_("Too many configuration items specified in device file.");
        return;
      }
      group.Items.push_back(ConfigItem{ParseQuotedName(line, kConfigNameLength), 0});
      return;
    }
    case Key::ItemValue:
      if (!word.Groups.empty() && !word.Groups.back().Items.empty()) {
        word.Groups.back().Items.back().ItemValue = ParseNumber(line);
      }
      return;
  }
}

bool OpenDeviceFile(AppContext& ctx, bool quiet) {
  const std::string path =
      ctx.ProgramDirectory + ctx.selected.deviceBoxText + std::string(kDeviceFileExtension);
  LineReader reader(path, kMaxDeviceLineLength);
  if (!reader.IsOpen()) {
    ShowError(ctx, Format("Unable to open device file %s.", path.c_str()));
    ctx.selected.deviceBoxText.clear();
    ctx.host.DeviceBoxTextChanged();
    return false;
  }

  // The description is built aside and takes effect only when the whole file was read.
  DeviceRecord device = ctx.selected.device;
  device.CoreType = 14;
  device.DeviceID = 0;
  device.PowerUp = 0;
  device.VddMax = 194;
  device.VppVolt = 208;
  ClearConfigTable(device);
  if (!quiet) ResetRegions(device);
  device.RegionCount = 0;

  DeviceFileParser parser(device, [&ctx](const std::string& text) { ShowError(ctx, text); });
  std::string line;
  while (reader.Next(line)) parser.ParseDeviceLine(line);
  if (reader.Failed()) {
    ShowError(ctx, reader.Stopped() == LineReader::Stop::LineTooLong
                       ? Format("Line %ld too long in device file %s.", reader.LineCount() + 1,
                                path.c_str())
                       : Format("Unable to read device file %s.", path.c_str()));
    ctx.selected.deviceBoxText.clear();
    ctx.host.DeviceBoxTextChanged();
    return false;
  }
  ctx.selected.device = std::move(device);

  if (!quiet) {
    BuildConfiguration(ctx);
    ctx.host.DeviceDescriptionLoaded();
    ZeroButtonClick(ctx);
  }
  return true;
}

void ListDeviceFiles(AppContext& ctx) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  const fs::path directory =
      ctx.ProgramDirectory.empty() ? fs::path(".") : fs::path(ctx.ProgramDirectory);
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string file = it->path().filename().string();
    if (file.size() <= kDeviceFileExtension.size() || !file.ends_with(kDeviceFileExtension)) {
      continue;
    }
    names.push_back(file.substr(0, file.size() - kDeviceFileExtension.size()));
  }
  // The device box sorts as a person reads: without regard to case, then by case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const bool less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
          return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
    const bool greater =
        std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
          return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
    return less || (!greater && a < b);
  });
  ctx.selected.deviceListCount = static_cast<int>(names.size());
  ctx.selected.deviceList = std::move(names);
  ctx.host.DeviceListChanged();
}

}  // namespace korvia
