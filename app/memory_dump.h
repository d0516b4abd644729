// The memory window's text: a region of the image as rows of up to eight words in one number
// format, the search through that text, and the checksum line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvia {

struct AppContext;
struct DeviceRecord;
class MemoryImage;

enum class DumpFormat { Ascii, Decimal, Hexadecimal };

// "ASCII", "Decimal", "Hexadecimal": the status bar's name of a format.
std::string_view DumpFormatName(DumpFormat format);

// The longest text the window holds; rows past it are left out with a message.
inline constexpr std::size_t kMemoryDumpLimit = 720936;

struct MemoryDump {
  std::string text;  // rows ending in CR LF; ASCII bytes 0x80 and above as they are (Latin-1)
  bool truncated = false;
};

// Region `region` of the device: each row starts at a word with data, shows its display address
// as "%04lx- " and runs over the following words with data, at most eight and never past an
// index that is a multiple of eight.
MemoryDump DumpRegion(const DeviceRecord& device, const MemoryImage& image, int region,
                      DumpFormat format);

// The window's redisplay: the selected tab becomes CurrentRegion; a dump longer than the window
// holds shows "Memory Window buffer length exceeded." and keeps the rows built so far.
std::string MemoryWindowText(AppContext& ctx, int selectedTab, DumpFormat format);

// The checksum of the image as the status bar shows it: "0x%04X".
std::string ChecksumText(const AppContext& ctx);

// Find: the first place of `what` in `text` at or after `from`; with wholeWord the match must
// not touch a letter, digit or underscore on either side. nullopt when there is none (or `what`
// is empty).
std::optional<std::size_t> FindText(std::string_view text, std::string_view what, std::size_t from,
                                    bool wholeWord, bool matchCase);

}  // namespace korvia
