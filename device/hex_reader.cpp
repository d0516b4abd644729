#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "app/file_commands.h"
#include "app/messages.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "device/line_reader.h"

namespace korvia {
namespace {

// Digit values by character, -1 for anything that is not a hex digit.
constexpr std::array<int8_t, 256> kHexDigits = [] {
  std::array<int8_t, 256> digits{};
  digits.fill(-1);
  for (int c = '0'; c <= '9'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return digits;
}();

int HexDigit(char c) {
  return kHexDigits[static_cast<unsigned char>(c)];
}

// The fields of one record, taken in order after the colon. A missing or non-hex digit fails the
// field instead of reading past the text or guessing a value.
class RecordFields {
 public:
  explicit RecordFields(std::string_view text) : text_(text) {}

  bool Byte(uint8_t& value) {
    uint32_t v = 0;
    if (!Digits(2, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
  }
  bool Word(uint16_t& value) {
    uint32_t v = 0;
    if (!Digits(4, v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
  }

 private:
  bool Digits(std::size_t count, uint32_t& value) {
    if (text_.size() - position_ < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const int digit = HexDigit(text_[position_ + i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    position_ += count;
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 1;  // after the colon
};

// A record ends at the first white space and what follows (a comment) is not read; fields are
// read digit by digit, so a blank where a digit belongs ends them. True when the line has no
// white space: all of it is record.
bool IsAllRecord(std::string_view line) {
  for (char c : line) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) return false;
  }
  return true;
}

bool IsProcessorLine(std::string_view line) {
  constexpr std::string_view kKey = "Processor=";
  if (line.size() < 1 + kKey.size() || line[0] != ';') return false;
  for (std::size_t i = 0; i < kKey.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[1 + i])) !=
        std::tolower(static_cast<unsigned char>(kKey[i]))) {
      return false;
    }
  }
  return true;
}

// Image address of a computed word address; addresses past the int range are simply unmapped.
int32_t ImageAddress(int64_t address) {
  return address < 0 || address > INT32_MAX ? -1 : static_cast<int32_t>(address);
}

unsigned long Shown(int64_t byteAddress) {
  return static_cast<unsigned long>(byteAddress);
}

// Puts byte b of HEX byte address d into its word. False when the user declined to go on.
bool StoreByte(AppContext& ctx, int64_t d, uint8_t b) {
  const MemoryImage& image = ctx.selected.image;
  int32_t address = -1;
  uint32_t value = b;
  bool firstByteOfWord = false;
  if (ctx.selected.device.CoreType < 24) {
    if (d < 0xF00000) {
      address = ImageAddress(d >> 1);
      if ((d & 1) == 0) {
        firstByteOfWord = true;
      } else {
        value = (uint32_t{b} << 8) | (static_cast<uint32_t>(image.ReadWord(address)) & 0xFF);
      }
    } else {
      address = ImageAddress(d - 0x780000);  // one byte per word
      firstByteOfWord = true;
    }
  } else {
    address = ImageAddress(d >> 2);
    const uint32_t old = static_cast<uint32_t>(image.ReadWord(address));
    switch (d & 3) {
      case 0:
        firstByteOfWord = true;
        break;
      case 1:
        value = (old & 0xFF) | (uint32_t{b} << 8);
        break;
      case 2:
        value = (old & 0xFFFF) | (uint32_t{b} << 16);
        break;
      default:
        value = (old & 0xFFFFFF) | (uint32_t{b} << 24);
        break;
    }
  }
  if (firstByteOfWord && image.ReadWord(address) != NoData &&
      !AskYesNo(ctx, Format("Duplicate address at %08lX.\nContinue anyway?", Shown(d)))) {
    return false;
  }
  if (!ctx.selected.image.WriteWord(address, static_cast<int32_t>(value)) &&
      !AskYesNo(ctx, Format("Bad address at %08lX.\nContinue anyway?", Shown(d)))) {
    return false;
  }
  return true;
}

enum class RecordResult { Done, Stop, Malformed };

struct ReadPosition {
  int64_t extended = 0;  // upper 16 bits of the byte address, from the last type 4 record
  int64_t d = 0;         // current byte address
};

RecordResult ApplyRecord(AppContext& ctx, std::string_view text, ReadPosition& at) {
  RecordFields fields(text);
  uint8_t count = 0;
  uint16_t offset = 0;
  uint8_t type = 0;
  if (!fields.Byte(count) || !fields.Word(offset) || !fields.Byte(type)) {
    return RecordResult::Malformed;
  }
  uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
  auto skipData = [&] {
    for (int i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (!fields.Byte(b)) return false;
      sum = static_cast<uint8_t>(sum + b);
    }
    return true;
  };

  switch (type) {
    case 0:
      at.d = at.extended * 0x10000 + offset;
      for (int i = 0; i < count; ++i) {
        uint8_t b = 0;
        if (!fields.Byte(b)) return RecordResult::Malformed;
        sum = static_cast<uint8_t>(sum + b);
        if (!StoreByte(ctx, at.d, b)) return RecordResult::Stop;
        ++at.d;
      }
      break;
    case 1:
      // End of file: later records still count.
      break;
    case 3:
    case 5:
      // Start addresses mean nothing to a programmer.
      if (!skipData()) return RecordResult::Malformed;
      break;
    case 4: {
      uint16_t upper = 0;
      if (!fields.Word(upper)) return RecordResult::Malformed;
      sum = static_cast<uint8_t>(sum + (upper >> 8) + (upper & 0xFF));
      at.extended = upper;
      at.d = at.extended * 0x10000 + offset;
      break;
    }
    default:
      if (!AskYesNo(ctx, "Unknown record type.\nContinue anyway?")) return RecordResult::Stop;
      if (!skipData()) return RecordResult::Malformed;
      break;
  }

  uint8_t checksum = 0;
  if (!fields.Byte(checksum)) return RecordResult::Malformed;
  if (static_cast<uint8_t>(sum + checksum) != 0 &&
      !AskYesNo(ctx, Format("File checksum error at %08lX.\nContinue anyway?", Shown(at.d)))) {
    return RecordResult::Stop;
  }
  return RecordResult::Done;
}

}  // namespace

bool ReadHexFile(AppContext& ctx, const std::string& path) {
  LineReader reader(path, kMaxHexLineLength);
  if (!reader.IsOpen()) {
    ShowError(ctx, Format("Unable to open file %s.", path.c_str()));
    return false;
  }
  ClearImage(ctx);

  ReadPosition at;
  std::string line;
  bool truncated = false;
  long linesRead = 0;
  while (reader.Next(line, &truncated)) {
    if (linesRead >= kMaxHexLines) {
      ShowError(ctx, "File too long or invalid.");
      return false;
    }
    ++linesRead;

    if (ctx.options.SaveDeviceID && IsProcessorLine(line)) {
      // A cut name would load the wrong description.
      if (truncated) {
        ShowError(ctx, Format("Line %ld too long in file %s.", linesRead, path.c_str()));
        return false;
      }
      ctx.selected.deviceBoxText = line.substr(11);
      ctx.host.DeviceBoxTextChanged();
      if (!OpenDeviceFile(ctx, false)) return false;
      continue;
    }
    if (line.empty() || line[0] != ':') continue;

    // A record cut at the line limit cannot be applied (only records of more than 121 data bytes
    // are that long); blanks and comments after a whole record may run on.
    if (truncated && IsAllRecord(line)) {
      ShowError(ctx, Format("Line %ld too long in file %s.", linesRead, path.c_str()));
      return false;
    }
    switch (ApplyRecord(ctx, line, at)) {
      case RecordResult::Done:
        break;
      case RecordResult::Stop:
        return false;
      case RecordResult::Malformed:
        ShowError(ctx, Format("Invalid record at line %ld in file %s.", linesRead, path.c_str()));
        return false;
    }
  }
  // A file that could not be read to its end is not loaded in part.
  switch (reader.Stopped()) {
    case LineReader::Stop::None:
      return true;
    case LineReader::Stop::LineTooLong:
      ShowError(ctx, Format("Line %ld too long in file %s.", linesRead + 1, path.c_str()));
      return false;
    case LineReader::Stop::ReadError:
      break;
  }
  ShowError(ctx, Format("Unable to read file %s.", path.c_str()));
  return false;
}

}  // namespace korvia
