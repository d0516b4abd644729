#include "app/serial_number.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/app_context.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/settings_lock.h"
#include "device/device_record.h"
#include "device/memory_image.h"

namespace korvia {
namespace {

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int64_t Clamp32(int64_t value) {
  return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

// The log's time stamp: local time with its offset, so a log read elsewhere stays exact.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

// Appends one line and waits until it is on the disk, so the log never lags the counter.
bool AppendLogLine(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool synced = fsync(fd) == 0;
  return close(fd) == 0 && written && synced;
}

std::string LogField(const std::string& text) {
  std::string clean;
  for (const char c : text) clean += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return clean.empty() ? "-" : clean;
}

void LogPart(AppContext& ctx, const std::string& number, bool programmed) {
  if (!ctx.serialNumber.AuditLog) return;
  const std::string path =
      (std::filesystem::path(ctx.settingsFile.path).parent_path() / kSerialLogName).string();
  const std::string line = TimeStamp() + "\t" + LogField(ctx.selected.deviceBoxText) + "\t" +
                           number + "\t" + LogField(ctx.files.currentFile) + "\t" +
                           (programmed ? "programmed" : "failed") + "\n";
  if (AppendLogLine(path, line) || ctx.settingsFile.logFailureReported) return;
  ctx.settingsFile.logFailureReported = true;
  ShowError(ctx, Format("Unable to write the serial number log %s.", path.c_str()));
}

// Saves `number` as the settings file's counter, with the settings lock held and `file` the file
// as just read. The application writes its whole state; the command line changes only the
// counter of the file as it is.
bool SaveCounter(AppContext& ctx, const Settings& file, const std::string& number) {
  Settings settings = file;
  if (ctx.settingsFile.ownsFile) {
    ctx.host.StoreWindowPlaces();
    settings = SettingsOf(ctx);
  }
  settings.serialNumber.SerialNumber = number;
  if (!SaveSettings(ctx.settingsFile.path, settings, ctx.ProgramVersion)) return false;
  ctx.settingsFile.counterSeen = {CounterSeen::State::Number, DecimalField(number)};
  return true;
}

bool NotReserved(AppContext& ctx, const std::string& why) {
  ShowError(ctx, why);
  return false;
}

}  // namespace

int32_t DecimalField(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
  }
  return static_cast<int32_t>(Clamp32(negative ? -value : value));
}

uint32_t HexField(std::string_view text) {
  text = SkipBlanks(text);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(digit), UINT32_MAX);
  }
  return static_cast<uint32_t>(value);
}

std::string HexLabel(std::string_view decimalText) {
  return Format("0x%lx",
                static_cast<unsigned long>(static_cast<uint32_t>(DecimalField(decimalText))));
}

std::string StepHexField(std::string_view text, int step, uint32_t max) {
  const int64_t value = static_cast<int64_t>(HexField(text)) + step;
  return Format("%lx", static_cast<unsigned long>(std::clamp<int64_t>(value, 0, max)));
}

int ClampedLocations(int locations) {
  return std::clamp(locations, kMinNumberLocations, kMaxNumberLocations);
}

std::string NextSerialNumber(const SerialNumberFields& fields) {
  const int64_t next =
      int64_t{DecimalField(fields.SerialNumber)} + int64_t{DecimalField(fields.IncrementBy)};
  return Format("%ld", static_cast<long>(Clamp32(next)));
}

void PlaceSerialNumber(const SerialNumberFields& fields, const DeviceRecord& device,
                       MemoryImage& image) {
  int32_t address = static_cast<int32_t>(HexField(fields.StartingAddress) & kMaxStartingAddress);
  if (device.CoreType == 18 && (address >> 16) == 0xF0) {
    address -= 0x780000;  // the data EEPROM as the HEX file addresses it
  } else if (device.CoreType >= 18) {
    address >>= 1;  // entered as a byte address
  }
  const auto number = static_cast<uint32_t>(DecimalField(fields.SerialNumber));
  const uint32_t prefix = HexField(fields.PrefixByte) & kMaxPrefixByte;
  const int locations = ClampedLocations(fields.NumberLocations);
  for (int i = 0; i < locations; ++i) {
    const int shift = 8 * (fields.MSBFirst ? locations - 1 - i : i);
    const uint32_t byte = (number >> shift) & 0xFF;
    const uint32_t value = fields.AddPrefix ? (prefix << 8) | byte : byte;
    image.WriteWord(address + i, static_cast<int32_t>(value));  // unmapped: skipped
  }
}

bool ReserveSerialNumber(AppContext& ctx) {
  SerialNumberFields& fields = ctx.serialNumber;
  fields.NumberLocations = ClampedLocations(fields.NumberLocations);
  const char* const path = ctx.settingsFile.path.c_str();
  auto notSaved = [&] {
    return NotReserved(ctx, Format("Unable to save the next serial number in %s.\nThe device was "
                                   "not programmed, so serial number %s stays free.",
                                   path, fields.SerialNumber.c_str()));
  };
  SettingsLock lock(ctx.settingsFile.path);
  switch (lock.Acquire(ctx.host, ctx.settingsFile.lockWaitMs)) {
    case SettingsLock::Result::Held:
      break;
    case SettingsLock::Result::Busy:
      return NotReserved(ctx, Format("The serial number counter in %s is locked by another "
                                     "program.\nThe device was not programmed.",
                                     path));
    case SettingsLock::Result::NotCreated:
      return notSaved();
  }
  Settings file;
  if (!FollowFileCounter(ctx, file)) {
    // Numbering again from the defaults could repeat numbers already on chips.
    return NotReserved(ctx, Format("Unable to read the serial number counter in %s.\nThe file "
                                   "was left as it is and the device was not programmed.",
                                   path));
  }
  if (!SaveCounter(ctx, file, NextSerialNumber(fields))) return notSaved();
  PlaceSerialNumber(fields, ctx.selected.device, ctx.selected.image);
  ctx.serialNumberPlaced = DecimalField(fields.SerialNumber);
  ctx.host.ImageChanged();
  return true;
}

void FinishSerialNumber(AppContext& ctx, bool programmed) {
  SerialNumberFields& fields = ctx.serialNumber;
  const std::string number = Format("%ld", static_cast<long>(DecimalField(fields.SerialNumber)));
  if (programmed) {
    fields.SerialNumber = NextSerialNumber(fields);  // already saved by the reservation
    ctx.host.SerialNumberChanged();
  } else {
    // Giving the number back is a convenience: whenever it cannot be done safely the number is
    // skipped, never handed out twice.
    SettingsLock lock(ctx.settingsFile.path);
    const CounterSeen saved = ctx.settingsFile.counterSeen;
    Settings file;
    if (lock.Acquire(ctx.host, ctx.settingsFile.lockWaitMs) == SettingsLock::Result::Held &&
        FollowFileCounter(ctx, file) && ctx.settingsFile.counterSeen == saved) {
      SaveCounter(ctx, file, fields.SerialNumber);
    }
  }
  LogPart(ctx, number, programmed);
}

}  // namespace korvia
