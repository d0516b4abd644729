#include "cli/serial_flags.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/app_context.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/settings_lock.h"
#include "app/startup.h"

namespace korvia::cli {
namespace {

// The whole text as a number in `base` within [min, max].
bool ParseWhole(const std::string& text, int base, long min, long max, long& value) {
  if (text.empty() || text.front() == ' ' || text.front() == '+') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && value >= min && value <= max;
}

}  // namespace

std::string DefaultSettingsPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return SettingsFilePath(error ? std::string("./") : ProgramDirectoryOf(self.string()));
}

const std::set<std::string>& SerialValueFlags() {
  static const std::set<std::string> flags{"--serial-number",  "--serial-increment",
                                           "--serial-address", "--serial-locations",
                                           "--serial-prefix",  "--settings"};
  return flags;
}

const std::set<std::string>& SerialSwitchFlags() {
  static const std::set<std::string> flags{"--serial", "--serial-msb-first", "--serial-lsb-first"};
  return flags;
}

const char* const kSerialFlagsUsage =
    "serial numbers (program only; the Serial Number window's fields, its counter and log):\n"
    "  --serial                    number the part, continuing from the saved number\n"
    "  --serial-number N           number the part, starting at N (decimal)\n"
    "  --serial-increment K        added after each good part (decimal)\n"
    "  --serial-address A          first location (hexadecimal; a byte address for 16- and\n"
    "                              24-bit cores, F00000 for the 16-bit core's data EEPROM)\n"
    "  --serial-locations L        bytes written, 1 to 4\n"
    "  --serial-prefix P           puts byte P (hexadecimal) in bits 8-15 of each location\n"
    "  --serial-msb-first, --serial-lsb-first  byte order\n"
    "  --settings FILE             the settings file holding the counter (default: the\n"
    "                              application's Korvia.ini); the log SerialNumbers.log is\n"
    "                              written beside it\n"
    "  Fields not given come from the settings file. The next number is saved there before\n"
    "  the part is programmed, and given back when the part fails. Runs on other programmers\n"
    "  may share the file: each takes the counter in turn (FILE.lock beside it).\n";

FailureKind ApplySerialFlags(const CliArgs& args, AppContext& ctx, std::string& error) {
  const bool wanted = args.Has("--serial") || args.Has("--serial-number");
  if (!wanted) {
    for (const auto& flags : {SerialValueFlags(), SerialSwitchFlags()}) {
      for (const std::string& flag : flags) {
        if (args.Has(flag)) {
          error = flag + " needs --serial or --serial-number";
          return FailureKind::Usage;
        }
      }
    }
    ctx.options.ProgramSerialNumber = false;  // a settings file's switch alone numbers nothing
    return FailureKind::None;
  }
  if (args.Has("--serial-msb-first") && args.Has("--serial-lsb-first")) {
    error = "--serial-msb-first and --serial-lsb-first cannot both be given";
    return FailureKind::Usage;
  }

  const struct {
    const char* flag;
    int base;
    long min;
    long max;
    const char* meaning;
  } numbers[] = {
      {"--serial-number", 10, INT32_MIN, INT32_MAX, "a decimal number"},
      {"--serial-increment", 10, INT32_MIN, INT32_MAX, "a decimal number"},
      {"--serial-address", 16, 0, kMaxStartingAddress, "a hexadecimal address up to FFFFFF"},
      {"--serial-locations", 10, kMinNumberLocations, kMaxNumberLocations, "1 to 4"},
      {"--serial-prefix", 16, 0, kMaxPrefixByte, "a hexadecimal byte"},
  };
  // The command line is checked whole before any file is looked at.
  std::map<std::string, long> values;
  for (const auto& n : numbers) {
    const auto text = args.Value(n.flag);
    if (!text) continue;
    if (!ParseWhole(*text, n.base, n.min, n.max, values[n.flag])) {
      error = std::string(n.flag) + " needs " + n.meaning + ", not '" + *text + "'";
      return FailureKind::Usage;
    }
  }

  const std::string path = args.Value("--settings").value_or(DefaultSettingsPath());
  Settings settings;
  if (!ReadFileCounter(path, settings, ctx.settingsFile.counterSeen)) {
    // A counter that cannot be read could hand out numbers already used.
    error = "cannot read the serial number counter in " + path + "; the file was left as it is";
    return FailureKind::Input;
  }
  // Found now rather than after the part was erased.
  if (!SettingsLock(path).Open()) {
    error = "cannot save the serial number counter in " + path;
    return FailureKind::Input;
  }

  SerialNumberFields fields = settings.serialNumber;
  for (const auto& [flag, value] : values) {
    if (flag == "--serial-number") fields.SerialNumber = std::to_string(value);
    if (flag == "--serial-increment") fields.IncrementBy = std::to_string(value);
    if (flag == "--serial-address") fields.StartingAddress = Format("%lx", value);
    if (flag == "--serial-locations") fields.NumberLocations = static_cast<int>(value);
    if (flag == "--serial-prefix") {
      fields.PrefixByte = Format("%lx", value);
      fields.AddPrefix = true;
    }
  }
  if (args.Has("--serial-msb-first")) fields.MSBFirst = true;
  if (args.Has("--serial-lsb-first")) fields.MSBFirst = false;

  ctx.serialNumber = fields;
  ctx.options.ProgramSerialNumber = true;
  ctx.settingsFile.path = path;
  ctx.settingsFile.ownsFile = false;  // only the counter changes
  return FailureKind::None;
}

}  // namespace korvia::cli
