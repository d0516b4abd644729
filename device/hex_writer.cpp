#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_context.h"
#include "app/messages.h"
#include "device/hex_file.h"
#include "device/hex_safe_write.h"

namespace korvia {
namespace {

constexpr int kRecordBytes = 16;

// One line of the file, put together in place and appended to the text in one piece.
class Line {
 public:
  Line& Text(const char* text) {
    while (*text != '\0') chars_[length_++] = *text++;
    return *this;
  }
  Line& Hex(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      chars_[length_++] = kDigits[(value >> shift) & 0xF];
    }
    return *this;
  }
  void AppendTo(std::string& out) {
    Text("\r\n");
    out.append(chars_, length_);
  }

 private:
  char chars_[64];  // the longest line: 16 data bytes in a record, 45 characters
  std::size_t length_ = 0;
};

// One step of the walk over a region: a word, or for the byte-wide data EEPROM of CoreType 18 a
// pair of words of one byte each.
struct Unit {
  bool present = false;
  int byteCount = 0;
  uint8_t bytes[4] = {};
};

enum class Layout {
  TwoBytesPerWord,   // words of up to 16 bits: bits 0-7, then bits 8-15
  FourBytesPerWord,  // 24-bit words: three bytes and a 00
  BytePairs,         // byte-wide data EEPROM of CoreType 18
};

class RegionWriter {
 public:
  RegionWriter(std::string& out, const MemoryImage& image, const DeviceRecord& device,
               const RegionRecord& region)
      : out_(out),
        slots_(image.Slots()),
        start_(region.Address),
        end_(int64_t{region.Address} + region.Size) {
    if (device.CoreType >= 24) {
      layout_ = Layout::FourBytesPerWord;
    } else if (device.CoreType == 18 && region.Type == RegionType::DATA) {
      layout_ = Layout::BytePairs;
      step_ = 2;
    }
  }

  void Write() {
    int64_t block = -1;
    bool extendedDue = true;
    int64_t i = start_;
    while (i < end_) {
      const int64_t hex = HexAddress(i);
      if ((hex >> 16) != block) {
        block = hex >> 16;
        extendedDue = true;
      }
      Unit unit = Take(i);
      if (!unit.present) {
        i = Unmapped(i) ? NextMappedCandidate(i) : i + step_;
        continue;
      }
      if (extendedDue) {
        ExtendedAddressRecord(static_cast<unsigned>(block & 0xFFFF));
        extendedDue = false;
      }
      uint8_t data[kRecordBytes + 4];
      int length = 0;
      while (true) {
        for (int b = 0; b < unit.byteCount; ++b) data[length++] = unit.bytes[b];
        i += step_;
        // A record never crosses a 16-byte boundary of the file, nor a 64 K one.
        const int64_t nextHex = HexAddress(i);
        if (i >= end_ || length >= kRecordBytes || nextHex % kRecordBytes == 0 ||
            (nextHex >> 16) != (hex >> 16)) {
          break;
        }
        unit = Take(i);
        if (!unit.present) break;
      }
      DataRecord(static_cast<unsigned>(hex & 0xFFFF), data, length);
    }
  }

 private:
  int64_t HexAddress(int64_t i) const {
    switch (layout_) {
      case Layout::TwoBytesPerWord:
        return i * 2;
      case Layout::FourBytesPerWord:
        return i * 4;
      case Layout::BytePairs:
        return i + 0x780000;
    }
    return 0;
  }

  int32_t Word(int64_t i) const {
    if (i < start_ || i >= end_ || i > INT32_MAX) return NoData;
    const int32_t slot = MemoryImage::MapAddress(static_cast<int32_t>(i));
    return slot < 0 ? NoData : slots_[static_cast<std::size_t>(slot)];
  }

  bool Unmapped(int64_t i) const {
    auto unmapped = [](int64_t a) {
      return a < 0 || a > INT32_MAX || MemoryImage::MapAddress(static_cast<int32_t>(a)) < 0;
    };
    return unmapped(i) && (step_ == 1 || unmapped(i + 1));
  }

  // The map works in blocks of 64 K addresses, so an unmapped address means its whole block is;
  // a region described far larger than the map is walked in a handful of steps.
  int64_t NextMappedCandidate(int64_t i) const {
    int64_t next = ((i >> 16) + 1) << 16;
    // Pairs keep the region's alignment; the pair just before the block may hold its first word.
    if ((next - start_) % step_ != 0) next += next - 1 > i ? -1 : 1;
    return next;
  }

  Unit Take(int64_t i) const {
    Unit unit;
    const int32_t v = Word(i);
    switch (layout_) {
      case Layout::TwoBytesPerWord:
        unit.present = v != NoData;
        unit.byteCount = 2;
        unit.bytes[0] = static_cast<uint8_t>(v);
        unit.bytes[1] = static_cast<uint8_t>(v >> 8);
        break;
      case Layout::FourBytesPerWord:
        unit.present = v != NoData;
        unit.byteCount = 4;
        unit.bytes[0] = static_cast<uint8_t>(v);
        unit.bytes[1] = static_cast<uint8_t>(v >> 8);
        unit.bytes[2] = static_cast<uint8_t>(v >> 16);
        unit.bytes[3] = 0;
        break;
      case Layout::BytePairs: {
        const int32_t partner = Word(i + 1);
        unit.present = v != NoData || partner != NoData;
        unit.byteCount = 2;
        unit.bytes[0] = v == NoData ? 0xFF : static_cast<uint8_t>(v);
        unit.bytes[1] = partner == NoData ? 0xFF : static_cast<uint8_t>(partner);
        break;
      }
    }
    return unit;
  }

  void ExtendedAddressRecord(unsigned upper) {
    Line()
        .Text(":02000004")
        .Hex(upper, 4)
        .Hex((0xFA - (upper >> 8) - upper) & 0xFF, 2)
        .AppendTo(out_);
  }

  void DataRecord(unsigned offset, const uint8_t* data, int length) {
    unsigned sum = static_cast<unsigned>(length) + (offset >> 8) + (offset & 0xFF);
    Line line;
    line.Text(":").Hex(static_cast<unsigned>(length), 2).Hex(offset, 4).Text("00");
    for (int b = 0; b < length; ++b) {
      line.Hex(data[b], 2);
      sum += data[b];
    }
    line.Hex((0x100 - (sum & 0xFF)) & 0xFF, 2).AppendTo(out_);
  }

  std::string& out_;
  std::span<const int32_t> slots_;
  int64_t start_;
  int64_t end_;
  Layout layout_ = Layout::TwoBytesPerWord;
  int step_ = 1;
};

void AppendRamblerHeader(std::string& out, const RamblerHeader& header) {
  for (std::size_t row = 0; row < kRamblerHeaderSize / 16; ++row) {
    unsigned sum = 0;
    Line line;
    line.Text(";");
    for (std::size_t b = 0; b < 16; ++b) {
      const uint8_t byte = header[row * 16 + b];
      line.Hex(byte, 2);
      sum += byte;
    }
    line.Hex((0x100 - (sum & 0xFF)) & 0xFF, 2).AppendTo(out);
  }
}

std::string HexFileText(const AppContext& ctx, bool forRambler) {
  std::string out;
  if (forRambler) AppendRamblerHeader(out, BuildRamblerHeader(ctx.selected.device, ctx.options));
  if (ctx.options.SaveDeviceID || forRambler)
    out += ";Processor=" + ctx.selected.deviceBoxText + "\r\n";
  for (int r = 0; r < ctx.selected.device.RegionCount && r < kMaxRegions; ++r) {
    const RegionRecord& region = ctx.selected.device.Regions[static_cast<std::size_t>(r)];
    // Without the device ID in the file nothing from the device ID region on is saved.
    if (!ctx.options.SaveDeviceID && region.Type == RegionType::DID) break;
    RegionWriter(out, ctx.selected.image, ctx.selected.device, region).Write();
  }
  out += ":00000001FF\r\n";
  return out;
}

}  // namespace

bool WriteHexFile(AppContext& ctx, const std::string& path, bool confirmOverwrite,
                  bool forRambler) {
  std::error_code error;
  if (confirmOverwrite && std::filesystem::exists(path, error) &&
      !AskYesNo(ctx, "File already exists. Overwrite?")) {
    return false;
  }
  switch (ReplaceFileContents(path, HexFileText(ctx, forRambler))) {
    case FileWriteResult::Written:
      return true;
    case FileWriteResult::NotCreated:
      ShowError(ctx, Format("Unable to open file %s.", path.c_str()));
      return false;
    case FileWriteResult::NotWritten:
      ShowError(ctx, Format("Unable to write file %s.", path.c_str()));
      return false;
  }
  return false;
}

}  // namespace korvia
