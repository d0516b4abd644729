#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "app/messages.h"
#include "app/settings_lock.h"
#include "device/device_file.h"
#include "device/hex_safe_write.h"
#include "device/line_reader.h"
#include "device/memory_image.h"

namespace korvia {
namespace {

namespace fs = std::filesystem;

// A settings file has about a hundred lines; one with this many is not one.
constexpr std::size_t kMaxSettingsLines = 10000;
constexpr std::string_view kHeaderStart = "; Korvia.ini - ";

enum Section { kMain, kConfig, kMemory, kSerialNumber, kCount, kVolt, kOptions, kDevice, kFiles };

// Section headers in the order every line is compared with them. A header that comes right
// after a section of later rank is passed over with its entries.
constexpr std::array<std::string_view, 9> kHeaders{
    "[Main]", "[Config]",  "[Memory]", "[SerialNumber]", "[Count]",
    "[Volt]", "[Options]", "[Device]", "[Files]",
};

char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// The line, past its leading blanks, begins with `key` and '='; `value` is what follows.
bool HasKey(std::string_view line, std::string_view key, std::string_view* value = nullptr) {
  std::size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  line.remove_prefix(first);
  if (line.size() <= key.size() || !SameText(line.substr(0, key.size()), key) ||
      line[key.size()] != '=') {
    return false;
  }
  if (value != nullptr) *value = line.substr(key.size() + 1);
  return true;
}

bool Flag(std::string_view line) {
  return ParseNumber(line) != 0;
}

struct NumberKey {
  std::string_view key;
  int* target;
};
struct FlagKey {
  std::string_view key;
  bool* target;
};
struct TextKey {
  std::string_view key;
  std::string* target;
};

// The first matching key of a section wins.
bool ApplyKeys(std::string_view line, std::initializer_list<NumberKey> numbers,
               std::initializer_list<FlagKey> flags, std::initializer_list<TextKey> texts = {}) {
  for (const NumberKey& k : numbers) {
    if (HasKey(line, k.key)) {
      *k.target = ParseNumber(line);
      return true;
    }
  }
  for (const FlagKey& k : flags) {
    if (HasKey(line, k.key)) {
      *k.target = Flag(line);
      return true;
    }
  }
  std::string_view value;
  for (const TextKey& k : texts) {
    if (HasKey(line, k.key, &value)) {
      *k.target = std::string(value);
      return true;
    }
  }
  return false;
}

void ApplyOptionsLine(std::string_view line, Settings& s) {
  for (const OptionInfo& option : AllOptions()) {
    if (HasKey(line, option.key)) {
      s.options.*option.field = Flag(line);
      return;
    }
  }
  ApplyKeys(line, {{"QuarnPort", &s.PortValue}},
            {{"AutoPortDetect", &s.AutoPort},
             {"StayOnTop", &s.windows.StayOnTop},
             {"InvertPortValue", &s.InvertPortValue}});
}

void ApplyDeviceLine(std::string_view line, Settings& s) {
  std::string_view value;
  if (HasKey(line, "Device", &value)) {
    s.Device = std::string(value);
    return;
  }
  for (int i = 0; i < kSavedConfigWords; ++i) {
    if (HasKey(line, "Config" + std::to_string(i))) {
      if (s.configWords.size() <= static_cast<std::size_t>(i)) s.configWords.resize(i + 1);
      s.configWords[static_cast<std::size_t>(i)] = ParseNumber(line);
      return;
    }
  }
}

void ApplySectionLine(Section section, std::string_view line, Settings& s) {
  WindowLayout& w = s.windows;
  SerialNumberFields& sn = s.serialNumber;
  switch (section) {
    case kMain:
      ApplyKeys(line, {{"Left", &w.MainPlace.Left}, {"Top", &w.MainPlace.Top}}, {});
      return;
    case kConfig:
      ApplyKeys(line,
                {{"Height", &w.ConfigGeometry.Height},
                 {"Left", &w.ConfigGeometry.Left},
                 {"Top", &w.ConfigGeometry.Top},
                 {"Width", &w.ConfigGeometry.Width},
                 {"Splitter", &w.ConfigGeometry.Splitter}},
                {{"Visible", &w.ConfigGeometry.Visible}});
      return;
    case kMemory:
      ApplyKeys(line,
                {{"Height", &w.MemoryBounds.Height},
                 {"Left", &w.MemoryBounds.Left},
                 {"Top", &w.MemoryBounds.Top},
                 {"Width", &w.MemoryBounds.Width}},
                {{"Visible", &w.MemoryVisible}});
      return;
    case kSerialNumber:
      ApplyKeys(line,
                {{"Left", &w.SerialNumberPlace.Left},
                 {"Top", &w.SerialNumberPlace.Top},
                 {"NumberLocations", &sn.NumberLocations}},
                {{"MSBFirst", &sn.MSBFirst},
                 {"AddPrefix", &sn.AddPrefix},
                 {"Visible", &w.SerialNumberVisible},
                 {"AuditLog", &sn.AuditLog}},
                {{"SerialNumber", &sn.SerialNumber},
                 {"IncrementBy", &sn.IncrementBy},
                 {"StartingAddress", &sn.StartingAddress},
                 {"PrefixByte", &sn.PrefixByte}});
      return;
    case kCount:
      ApplyKeys(line, {{"Left", &w.CountPlace.Left}, {"Top", &w.CountPlace.Top}},
                {{"Visible", &w.CountVisible}});
      return;
    case kVolt:
      ApplyKeys(line, {{"Left", &w.VoltsPlace.Left}, {"Top", &w.VoltsPlace.Top}},
                {{"Visible", &w.VoltsVisible}});
      return;
    case kOptions:
      ApplyOptionsLine(line, s);
      return;
    case kDevice:
      ApplyDeviceLine(line, s);
      return;
    case kFiles:
      return;
  }
}

// The file's lines, each cut to the longest line; `cut` marks the lines that were longer.
struct Line {
  std::string text;
  bool cut;
};

// A byte no text line of ours holds: the file is binary, or damaged.
bool HasBinaryBytes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
  }
  return false;
}

// Every line this program writes ends with CR LF: a file of ours (it starts with the header
// line) whose last line has no end was cut short, and its last value may be half a value.
bool CutShort(const std::string& path, const std::vector<Line>& lines) {
  if (lines.empty() || !lines.front().text.starts_with(kHeaderStart)) return false;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  char last = 0;
  return !file || !file.seekg(-1, std::ios::end) || !file.get(last) ||
         (last != '\n' && last != '\r');
}

void ParseSettings(const std::vector<Line>& lines, Settings& s) {
  std::size_t next = 0;
  auto read = [&](std::string_view& line, bool* cut = nullptr) {
    if (next >= lines.size()) return false;
    line = lines[next].text;
    if (cut != nullptr) *cut = lines[next].cut;
    ++next;
    return true;
  };
  std::string_view line;
  bool more = read(line);
  while (more) {
    for (std::size_t header = 0; header < kHeaders.size() && more; ++header) {
      if (!SameText(line, kHeaders[header])) continue;
      if (header == kFiles) {
        // Up to four recent files, ended early by an empty line. A line cut at the limit cannot
        // name a file (names are at most 250 characters), so it names none.
        std::size_t entry = 0;
        for (std::size_t i = 0; i < s.recentFiles.size(); ++i) {
          bool cut = false;
          if (!read(line, &cut)) {
            more = false;
            break;
          }
          if (line.empty()) break;
          if (!cut) s.recentFiles[entry++] = std::string(line);
        }
        continue;
      }
      // A section ends at the next line that begins with '[', which is then compared with the
      // headers still to come.
      for (;;) {
        if (!read(line)) {
          more = false;
          break;
        }
        if (!line.empty() && line[0] == '[') break;
        ApplySectionLine(static_cast<Section>(header), line, s);
      }
    }
    if (more) more = read(line);
  }
}

// Text values stay on their line.
std::string OneLine(const std::string& text) {
  std::string clean;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') clean += c;
  }
  return clean;
}

}  // namespace

SettingsRead LoadSettings(const std::string& path, Settings& settings) {
  LineReader reader(path, kMaxSettingsLineLength);
  if (!reader.IsOpen()) return SettingsRead::NotOpened;
  std::vector<Line> lines;
  std::string text;
  bool cut = false;
  while (reader.Next(text, &cut)) {
    if (HasBinaryBytes(text) || lines.size() >= kMaxSettingsLines) return SettingsRead::Damaged;
    lines.push_back({text, cut});
  }
  if (reader.Failed() || lines.empty() || CutShort(path, lines)) return SettingsRead::Damaged;

  // Read into a copy, so that a file is taken whole or not at all.
  Settings read = settings;
  read.configWords.clear();
  read.recentFiles = {};
  ParseSettings(lines, read);
  settings = std::move(read);
  return SettingsRead::Read;
}

std::string FormatSettings(const Settings& s, const std::string& version) {
  std::string text;
  auto line = [&text](const std::string& content) { text += content + "\r\n"; };
  auto number = [&line](const char* key, int value) { line(Format("%s=%d", key, value)); };
  auto flag = [&number](const char* key, bool value) { number(key, value ? 1 : 0); };
  auto textValue = [&line](const char* key, const std::string& value) {
    line(std::string(key) + "=" + OneLine(value));
  };
  const WindowLayout& w = s.windows;
  const SerialNumberFields& sn = s.serialNumber;

  line(std::string(kHeaderStart) + OneLine(version));
  line("");
  line("[Main]");
  number("Left", w.MainPlace.Left);
  number("Top", w.MainPlace.Top);
  line("");
  line("[Config]");
  number("Height", w.ConfigGeometry.Height);
  number("Left", w.ConfigGeometry.Left);
  number("Top", w.ConfigGeometry.Top);
  number("Width", w.ConfigGeometry.Width);
  number("Splitter", w.ConfigGeometry.Splitter);
  flag("Visible", w.ConfigGeometry.Visible);
  line("");
  line("[Memory]");
  number("Height", w.MemoryBounds.Height);
  number("Left", w.MemoryBounds.Left);
  number("Top", w.MemoryBounds.Top);
  number("Width", w.MemoryBounds.Width);
  flag("Visible", w.MemoryVisible);
  line("");
  line("[SerialNumber]");
  number("Left", w.SerialNumberPlace.Left);
  number("Top", w.SerialNumberPlace.Top);
  textValue("SerialNumber", sn.SerialNumber);
  textValue("IncrementBy", sn.IncrementBy);
  textValue("StartingAddress", sn.StartingAddress);
  number("NumberLocations", sn.NumberLocations);
  textValue("PrefixByte", sn.PrefixByte);
  flag("MSBFirst", sn.MSBFirst);
  flag("AddPrefix", sn.AddPrefix);
  flag("Visible", w.SerialNumberVisible);
  flag("AuditLog", sn.AuditLog);
  line("");
  line("[Count]");
  number("Left", w.CountPlace.Left);
  number("Top", w.CountPlace.Top);
  flag("Visible", w.CountVisible);
  line("");
  line("[Volt]");
  number("Left", w.VoltsPlace.Left);
  number("Top", w.VoltsPlace.Top);
  flag("Visible", w.VoltsVisible);
  line("");
  line("[Options]");
  for (const OptionInfo& option : AllOptions()) {
    flag(std::string(option.key).c_str(), s.options.*option.field);
  }
  number("QuarnPort", s.PortValue);
  flag("AutoPortDetect", s.AutoPort);
  flag("StayOnTop", w.StayOnTop);
  flag("InvertPortValue", s.InvertPortValue);
  line("");
  line("[Device]");
  textValue("Device", s.Device);
  for (std::size_t i = 0; i < s.configWords.size(); ++i) {
    line(Format("Config%01d=0x%04lX", static_cast<int>(i),
                static_cast<long>(s.configWords[i].value_or(0))));
  }
  line("");
  line("[Files]");
  for (const std::string& file : s.recentFiles) {
    if (!file.empty()) line(OneLine(file));
  }
  line("");
  return text;
}

bool ReadFileCounter(const std::string& path, Settings& settings, CounterSeen& counter) {
  counter = {};
  const SettingsRead read = LoadSettings(path, settings);
  if (read == SettingsRead::Read) {
    counter = {CounterSeen::State::Number, DecimalField(settings.serialNumber.SerialNumber)};
    return true;
  }
  struct stat info {};
  if (read == SettingsRead::NotOpened && ::stat(path.c_str(), &info) != 0 &&
      (errno == ENOENT || errno == ENOTDIR)) {
    counter.state = CounterSeen::State::NoFile;
    return true;
  }
  return false;
}

bool FollowFileCounter(AppContext& ctx, Settings& file) {
  CounterSeen now;
  if (!ReadFileCounter(ctx.settingsFile.path, file, now)) return false;
  if (now != ctx.settingsFile.counterSeen && now.state == CounterSeen::State::Number) {
    ctx.serialNumber.SerialNumber = Format("%ld", static_cast<long>(now.number));
    ctx.host.SerialNumberChanged();
  }
  ctx.settingsFile.counterSeen = now;
  return true;
}

// ReplaceFileContents puts the new file and its directory entry on the disk before it returns,
// so a saved serial-number counter survives a power cut.
bool SaveSettings(const std::string& path, const Settings& settings, const std::string& version) {
  std::error_code error;
  const fs::path directory = fs::path(path).parent_path();
  if (!directory.empty()) fs::create_directories(directory, error);
  return ReplaceFileContents(path, FormatSettings(settings, version)) == FileWriteResult::Written;
}

std::string SettingsFilePath(const std::string& programDirectory) {
  const std::string inProgramDirectory = programDirectory + kSettingsFileName;
  if (access(programDirectory.c_str(), W_OK | X_OK) == 0) return inProgramDirectory;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    config = std::string(home) + "/.config";
  } else {
    return inProgramDirectory;
  }
  return config + "/korvia/" + kSettingsFileName;
}

Settings SettingsOf(const AppContext& ctx) {
  Settings s;
  s.windows = ctx.windows;
  s.serialNumber = ctx.serialNumber;
  s.options = ctx.options;
  s.PortValue = ctx.programmer.PortValue;
  s.AutoPort = ctx.programmer.AutoPort;
  s.InvertPortValue = ctx.programmer.InvertPortValue;
  s.Device = ctx.selected.deviceBoxText;
  // Each configuration word as the image holds it within its mask; an empty word gives the mask.
  int region = 0;
  if (FindRegion(ctx.selected.device, region, RegionType::CONFIG)) {
    const RegionRecord& config = ctx.selected.device.Regions[static_cast<std::size_t>(region)];
    // Words past the configuration table have no mask; a damaged description may give the
    // region any size, and every one of its words would become a line of the file.
    const int32_t words = std::min<int32_t>(config.Size, kMaxConfigWords);
    for (int32_t i = 0; i < words; ++i) {
      const int32_t word = ctx.selected.image.ReadWord(RegionWordAddress(config, i));
      s.configWords.emplace_back(word & ctx.selected.device.ConfigWordAt(i).ConfigMask);
    }
  }
  s.recentFiles = ctx.files.recentFiles;
  return s;
}

void ApplySettings(AppContext& ctx, const Settings& s) {
  ctx.windows = s.windows;
  ctx.serialNumber = s.serialNumber;
  ctx.options = s.options;
  ctx.programmer.PortValue = s.PortValue;
  ctx.programmer.AutoPort = s.AutoPort;
  ctx.programmer.InvertPortValue = s.InvertPortValue;
  ctx.selected.deviceBoxText = s.Device;
  ctx.settingsFile.stagedConfig = s.configWords;
  ctx.files.recentFiles = s.recentFiles;
}

bool ReadSettings(AppContext& ctx, bool showMessage) {
  Settings s = SettingsOf(ctx);
  ReadFileCounter(ctx.settingsFile.path, s, ctx.settingsFile.counterSeen);
  if (ctx.settingsFile.counterSeen.state != CounterSeen::State::Number) {
    if (showMessage) ShowInfo(ctx, kSettingsUnusable);
    return false;
  }
  ApplySettings(ctx, s);
  return true;
}

bool WriteSettings(AppContext& ctx) {
  SettingsFileState& state = ctx.settingsFile;
  if (state.path.empty()) return false;  // start-up has not chosen a file
  const char* const path = state.path.c_str();
  auto notWritten = [&ctx, &state](const std::string& why) {
    if (!state.writeFailureReported) {
      state.writeFailureReported = true;
      ShowError(ctx, why + "\nSettings will not be kept.");
    }
    return false;
  };
  SettingsLock lock(state.path);
  switch (lock.Acquire(ctx.host, state.lockWaitMs)) {
    case SettingsLock::Result::Held:
      break;
    case SettingsLock::Result::Busy:
      return notWritten(Format("%s is locked by another program.", path));
    case SettingsLock::Result::NotCreated:
      return notWritten(Format("Unable to write %s.", path));
  }
  if (Settings file; !FollowFileCounter(ctx, file)) {
    return notWritten(Format("%s cannot be read, so it was left as it is.", path));
  }
  ctx.host.StoreWindowPlaces();
  if (!SaveSettings(state.path, SettingsOf(ctx), ctx.ProgramVersion)) {
    return notWritten(Format("Unable to write %s.", path));
  }
  state.counterSeen = {CounterSeen::State::Number, DecimalField(ctx.serialNumber.SerialNumber)};
  return true;
}

}  // namespace korvia
