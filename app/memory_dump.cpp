#include "app/memory_dump.h"

#include <algorithm>
#include <cctype>

#include "app/app_context.h"
#include "app/messages.h"

namespace korvia {
namespace {

// How wide a word of a region is: characters in ASCII and the decimal and hex layouts.
struct WordLayout {
  int asciiChars;
  const char* decimal;
  const char* hexadecimal;
};

WordLayout LayoutFor(const DeviceRecord& device, RegionType type) {
  const bool wide = device.CoreType >= 24;
  if (type == RegionType::DATA) {
    return wide ? WordLayout{2, "%05d ", "%04x "} : WordLayout{1, "%03d ", "%02x "};
  }
  if (wide && (type == RegionType::CODE || type == RegionType::CALIB)) {
    return {3, "%08d ", "%06x "};
  }
  return {2, "%05d ", "%04x "};
}

void AppendWord(std::string& row, int32_t value, const WordLayout& layout, DumpFormat format) {
  switch (format) {
    case DumpFormat::Ascii: {
      // Low byte first; control characters show as blanks.
      uint32_t bytes = static_cast<uint32_t>(value);
      for (int i = 0; i < layout.asciiChars; ++i, bytes >>= 8) {
        const unsigned char c = static_cast<unsigned char>(bytes & 0xFF);
        row += c < 0x20 ? ' ' : static_cast<char>(c);
        row += ' ';
      }
      break;
    }
    case DumpFormat::Decimal:
      row += Format(layout.decimal, value);
      break;
    case DumpFormat::Hexadecimal:
      row += Format(layout.hexadecimal, static_cast<uint32_t>(value));
      break;
  }
}

bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

std::string_view DumpFormatName(DumpFormat format) {
  switch (format) {
    case DumpFormat::Ascii:
      return "ASCII";
    case DumpFormat::Decimal:
      return "Decimal";
    case DumpFormat::Hexadecimal:
      return "Hexadecimal";
  }
  return "Hexadecimal";
}

MemoryDump DumpRegion(const DeviceRecord& device, const MemoryImage& image, int region,
                      DumpFormat format) {
  MemoryDump dump;
  if (region < 0 || region >= device.RegionCount || region >= kMaxRegions) return dump;
  const RegionRecord& record = device.Regions[static_cast<std::size_t>(region)];
  const WordLayout layout = LayoutFor(device, record.Type);
  const auto word = [&](int32_t i) { return image.ReadWord(RegionWordAddress(record, i)); };

  int32_t i = 0;
  while (i < record.Size) {
    int32_t value = word(i);
    if (value == NoData) {
      ++i;
      continue;
    }
    std::string row = Format("%04x- ", static_cast<uint32_t>(DisplayAddress(device, region, i)));
    for (int count = 0; count < 8 && i < record.Size && value != NoData; ++count) {
      AppendWord(row, value, layout, format);
      ++i;
      if (i % 8 == 0) break;
      if (i < record.Size) value = word(i);
    }
    row += "\r\n";
    if (dump.text.size() + row.size() > kMemoryDumpLimit) {
      dump.truncated = true;
      break;
    }
    dump.text += row;
  }
  return dump;
}

std::string MemoryWindowText(AppContext& ctx, int selectedTab, DumpFormat format) {
  ctx.selected.CurrentRegion = selectedTab;
  MemoryDump dump = DumpRegion(ctx.selected.device, ctx.selected.image, selectedTab, format);
  if (dump.truncated) ShowError(ctx, "Memory Window buffer length exceeded.");
  return std::move(dump.text);
}

std::string ChecksumText(const AppContext& ctx) {
  return Format("0x%04X",
                static_cast<unsigned>(ComputeChecksum(ctx.selected.device, ctx.selected.image)));
}

std::optional<std::size_t> FindText(std::string_view text, std::string_view what, std::size_t from,
                                    bool wholeWord, bool matchCase) {
  if (what.empty() || from > text.size()) return std::nullopt;
  const auto same = [matchCase](char a, char b) {
    if (matchCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  for (auto it = text.begin() + static_cast<std::ptrdiff_t>(from);;) {
    it = std::search(it, text.end(), what.begin(), what.end(), same);
    if (it == text.end()) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(it - text.begin());
    const std::size_t end = at + what.size();
    const bool bounded = !wholeWord || ((at == 0 || !IsWordCharacter(text[at - 1])) &&
                                        (end == text.size() || !IsWordCharacter(text[end])));
    if (bounded) return at;
    ++it;
  }
}

}  // namespace korvia
