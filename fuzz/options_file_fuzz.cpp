// Feeds arbitrary bytes to the settings-file reader (Korvia.ini, korvia-cli's --options-from).
// Beyond not crashing or hanging, the reading must not depend on how the lines end or on a leading
// byte-order mark: the same text with CR LF line ends, or with a mark in front, reads the same.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "fuzz/fuzz_scratch.h"

namespace {

// What was read, as the file the writer would make of it: every field the reader sets.
struct Result {
  korvia::SettingsRead read = korvia::SettingsRead::NotOpened;
  std::string text;

  bool operator==(const Result&) const = default;
};

Result Read(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  korvia::Settings settings;
  Result result;
  result.read = korvia::LoadSettings(path, settings);
  result.text = korvia::FormatSettings(settings, "fuzz");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& dir = korvia::fuzz::ScratchDir();
  if (dir.empty()) return 0;
  const std::string path = dir + "Korvia.ini";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result plain = Read(path, text);

  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (!(Read(path, crlf) == plain)) __builtin_trap();
  }
  if (!text.starts_with("\xEF\xBB\xBF") &&
      !(Read(path, "\xEF\xBB\xBF" + std::string(text)) == plain)) {
    __builtin_trap();
  }
  return 0;
}
