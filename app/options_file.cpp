#include "app/options_file.h"

#include <array>
#include <string_view>

#include "device/device_file.h"
#include "device/line_reader.h"

namespace korvia {
namespace {

// Section headers in the order every line is compared with them. A header that comes right
// after a section of later rank is passed over, as the application's reader does.
constexpr std::array<std::string_view, 9> kHeaders{
    "[Main]", "[Config]",  "[Memory]", "[SerialNumber]", "[Count]",
    "[Volt]", "[Options]", "[Device]", "[Files]",
};
constexpr std::size_t kOptionsHeader = 6;
constexpr std::size_t kFilesHeader = 8;
constexpr int kRecentFileLines = 4;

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

// The line, past its leading blanks, begins with `key` and then '='.
bool HasKey(std::string_view line, std::string_view key) {
  std::size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  line.remove_prefix(first);
  return line.size() > key.size() && SameText(line.substr(0, key.size()), key) &&
         line[key.size()] == '=';
}

bool Flag(std::string_view line) {
  return ParseNumber(line) != 0;
}

void ApplyOptionsLine(std::string_view line, OptionsSection& section) {
  for (const OptionInfo& option : AllOptions()) {
    if (HasKey(line, option.key)) {
      section.options.*option.field = Flag(line);
      return;
    }
  }
  if (HasKey(line, "QuarnPort")) {
    section.PortValue = ParseNumber(line);
  } else if (HasKey(line, "AutoPortDetect")) {
    section.AutoPort = Flag(line);
  } else if (HasKey(line, "StayOnTop")) {
    section.StayOnTop = Flag(line);
  } else if (HasKey(line, "InvertPortValue")) {
    section.InvertPortValue = Flag(line);
  }
}

}  // namespace

bool ReadOptionsSection(const std::string& path, OptionsSection& section) {
  LineReader reader(path, kMaxSettingsLineLength);
  if (!reader.IsOpen()) return false;
  std::string line;
  bool more = reader.Next(line);
  while (more) {
    for (std::size_t header = 0; header < kHeaders.size() && more; ++header) {
      if (!SameText(line, kHeaders[header])) continue;
      if (header == kFilesHeader) {
        // The recent files: up to four lines, ended early by an empty one.
        for (int i = 0; i < kRecentFileLines; ++i) {
          if (!reader.Next(line)) {
            more = false;
            break;
          }
          if (line.empty()) break;
        }
        continue;
      }
      // A section ends at the next line that begins with '[', which is then compared with the
      // headers still to come.
      for (;;) {
        if (!reader.Next(line)) {
          more = false;
          break;
        }
        if (!line.empty() && line[0] == '[') break;
        if (header == kOptionsHeader) ApplyOptionsLine(line, section);
      }
    }
    if (more) more = reader.Next(line);
  }
  return !reader.Failed();
}

}  // namespace korvia
