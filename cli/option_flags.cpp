#include "cli/option_flags.h"

#include <array>
#include <cctype>
#include <string_view>

namespace korvia::cli {
namespace {

using O = ProgramOptions;

struct SwitchFlag {
  const char* name;  // without "--" and without "no-"
  bool O::*field;
};

constexpr std::array<SwitchFlag, 7> kSwitches{{
    {"erase-before", &O::EraseBeforeProgramming},
    {"blank-check-before", &O::BlankCheck},
    {"verify-after", &O::VerifyAfterProgramming},
    {"verify-device-id", &O::VerifyDeviceID},
    {"low-voltage-erase", &O::LowVoltageErase},
    {"program-fast", &O::ProgramFast},
    {"save-device-id", &O::SaveDeviceID},
}};

// One region kind across the five operation submenus; null where the submenu has no item.
struct RegionRow {
  const char* name;
  std::array<bool O::*, 5> fields;  // program, verify, read, blank check, erase
};

constexpr std::array<RegionRow, 6> kRegions{{
    {"code", {&O::ProgramCode, &O::VerifyCode, &O::ReadCode, &O::BlankCheckCode, &O::EraseCode}},
    {"calibration",
     {&O::ProgramCalibration, &O::VerifyCalibration, &O::ReadCalibration, &O::BlankCheckCalibration,
      &O::EraseCalibration}},
    {"data", {&O::ProgramData, &O::VerifyData, &O::ReadData, &O::BlankCheckData, &O::EraseData}},
    {"userid",
     {&O::ProgramUserID, &O::VerifyUserID, &O::ReadUserID, &O::BlankCheckUserID, &O::EraseUserID}},
    {"config",
     {&O::ProgramConfiguration, &O::VerifyConfiguration, &O::ReadConfiguration,
      &O::BlankCheckConfiguration, &O::EraseConfiguration}},
    {"deviceid", {nullptr, nullptr, &O::ReadDeviceID, nullptr, nullptr}},
}};

constexpr std::array<const char*, 5> kListFlags{"--program-regions", "--verify-regions",
                                                "--read-regions", "--blank-check-regions",
                                                "--erase-regions"};

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Sets the operation's selections to exactly the regions listed.
bool ApplyRegionList(std::size_t operation, const std::string& flag, const std::string& list,
                     O& options, std::string& error) {
  O chosen = options;
  for (const RegionRow& row : kRegions) {
    if (row.fields[operation] != nullptr) chosen.*row.fields[operation] = false;
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string name = Lower(std::string_view(list).substr(start, comma - start));
    start = comma + 1;
    if (name.empty() || name == "none") continue;
    bool known = false;
    for (const RegionRow& row : kRegions) {
      if (row.fields[operation] == nullptr) continue;
      if (name == "all" || name == row.name) {
        chosen.*row.fields[operation] = true;
        known = true;
      }
    }
    if (!known) {
      error = "unknown region '" + name + "' in " + flag + " (code, calibration, data, userid, " +
              "config" + (operation == 2 ? ", deviceid" : "") + ", all or none)";
      return false;
    }
  }
  options = chosen;
  return true;
}

}  // namespace

const char* const kOptionFlagsUsage =
    "options (each overrides --options-from; the default is the application's first start):\n"
    "  --options-from FILE    take the [Options] section of a Korvia.ini: the switches, the "
    "region\n"
    "                         selections and, without --port, the port\n"
    "  --[no-]erase-before         Erase Before Programming (on)\n"
    "  --[no-]blank-check-before   Blank Check Before Programming (off)\n"
    "  --[no-]verify-after         Verify After Programming (on): two passes, configuration last\n"
    "  --[no-]verify-device-id     Verify Target Device ID (on)\n"
    "  --[no-]low-voltage-erase    Low Voltage Erase (off)\n"
    "  --[no-]program-fast         Program Fast (off)\n"
    "  --[no-]save-device-id       Save Device ID in File, for read's OUT file (off)\n"
    "  --program-regions LIST, --verify-regions LIST, --read-regions LIST,\n"
    "  --blank-check-regions LIST, --erase-regions LIST\n"
    "                         the regions each operation works on, exactly those listed: a comma\n"
    "                         list of code, calibration, data, userid, config (read also\n"
    "                         deviceid), or all, or none. program uses the program, verify, erase\n"
    "                         and blank-check lists; defaults: program code,data,userid,config;\n"
    "                         verify and read all; blank-check code; erase code,data,config\n";

const std::set<std::string>& OptionSwitchFlags() {
  static const std::set<std::string> flags = [] {
    std::set<std::string> names;
    for (const SwitchFlag& flag : kSwitches) {
      names.insert(std::string("--") + flag.name);
      names.insert(std::string("--no-") + flag.name);
    }
    return names;
  }();
  return flags;
}

const std::set<std::string>& OptionListFlags() {
  static const std::set<std::string> flags(kListFlags.begin(), kListFlags.end());
  return flags;
}

bool ApplyOptionFlags(const CliArgs& args, ProgramOptions& options, std::string& error) {
  for (const SwitchFlag& flag : kSwitches) {
    const std::string on = std::string("--") + flag.name;
    const std::string off = std::string("--no-") + flag.name;
    if (args.Has(on) && args.Has(off)) {
      error = on + " and " + off + " cannot both be given";
      return false;
    }
    if (args.Has(on)) options.*flag.field = true;
    if (args.Has(off)) options.*flag.field = false;
  }
  for (std::size_t operation = 0; operation < kListFlags.size(); ++operation) {
    const auto list = args.Value(kListFlags[operation]);
    if (list && !ApplyRegionList(operation, kListFlags[operation], *list, options, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace korvia::cli
