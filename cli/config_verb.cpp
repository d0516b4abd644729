// config: the configuration settings of a HEX file by the names the device description gives,
// shown, or set and written back, through the same model as the configuration window.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/messages.h"
#include "cli/verb.h"
#include "device/hex_file.h"

namespace korvia::cli {
namespace {

using nlohmann::ordered_json;

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "\"" : ", \"") + name + "\"";
  return joined;
}

struct Setting {
  std::size_t row = 0;
  int choice = 0;
};

// "Name=Choice", both matched without regard to case. A name may itself hold '=': the first
// split whose left side names a setting counts. nullopt with `error` set otherwise.
std::optional<Setting> ParseSetting(const ConfigModel& model, const std::string& text,
                                    std::string& error) {
  std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    error = "--set needs NAME=CHOICE, not '" + text + "'";
    return std::nullopt;
  }
  for (; equals != std::string::npos; equals = text.find('=', equals + 1)) {
    const std::string name = Trimmed(std::string_view(text).substr(0, equals));
    const std::vector<std::size_t> rows = model.FindRows(name);
    if (rows.empty()) continue;
    if (rows.size() > 1) {
      error = "'" + name + "' names " + std::to_string(rows.size()) + " settings of this device";
      return std::nullopt;
    }
    const std::string choice = Trimmed(std::string_view(text).substr(equals + 1));
    const int index = model.FindChoice(rows.front(), choice);
    if (index < 0) {
      std::vector<std::string> names;
      for (const ConfigItem& item : model.Rows()[rows.front()].Items)
        names.push_back(item.ItemName);
      error = "'" + model.Rows()[rows.front()].Caption + "' has no choice '" + choice +
              "'; its choices are " + JoinedNames(names);
      return std::nullopt;
    }
    return Setting{rows.front(), index};
  }
  std::vector<std::string> names;
  for (const ConfigRow& row : model.Rows()) names.push_back(row.Caption);
  error = "no setting is named '" + Trimmed(std::string_view(text).substr(0, text.find('='))) +
          "'; the settings are " + (names.empty() ? std::string("none") : JoinedNames(names));
  return std::nullopt;
}

// The CONFIG region's words and every setting of them, into the result's text and members.
void Describe(const AppContext& ctx, Result& result) {
  const DeviceRecord& device = ctx.selected.device;
  const ConfigModel& model = ctx.selected.config;
  int regionIndex = 0;
  const bool hasConfig = FindRegion(device, regionIndex, RegionType::CONFIG);
  const RegionRecord& region = device.Regions[static_cast<std::size_t>(regionIndex)];
  const char* valueFormat = device.CoreType >= 24 ? "0x%06X" : "0x%04X";
  const auto valueText = [&](int32_t value) {
    return value == NoData ? std::string("none")
                           : Format(valueFormat, static_cast<unsigned>(value));
  };
  // The words the configuration table describes (a damaged description may give any size).
  const int32_t words = hasConfig ? std::min<int32_t>(region.Size, kMaxConfigWords) : 0;

  ordered_json wordList = ordered_json::array();
  ordered_json settingList = ordered_json::array();
  std::string text;
  for (int32_t k = 0; k < words; ++k) {
    const int32_t value = ctx.selected.image.ReadWord(RegionWordAddress(region, k));
    wordList.push_back({{"word", k}, {"value", valueText(value)}});
    text += Format("word %d: %s\n", k, valueText(value).c_str());
    for (const ConfigRow& row : model.Rows()) {
      if (row.Word != k) continue;
      ordered_json choices = ordered_json::array();
      std::vector<std::string> names;
      for (const ConfigItem& item : row.Items) {
        choices.push_back(item.ItemName);
        names.push_back(item.ItemName);
      }
      const std::string chosen =
          row.Choice < 0 ? std::string() : row.Items[static_cast<std::size_t>(row.Choice)].ItemName;
      settingList.push_back(
          {{"name", row.Caption},
           {"word", k},
           {"mask", valueText(row.Mask)},
           {"value", row.Choice < 0 ? ordered_json(nullptr) : ordered_json(chosen)},
           {"choices", choices}});
      text += "  " + row.Caption + " = " + chosen + "  (" + JoinedNames(names) + ")\n";
    }
  }
  const auto& written = result.data["written"];
  if (!written.is_null()) text += "written to " + written.get<std::string>() + "\n";
  if (!text.empty()) text.pop_back();  // the report ends the text with its own newline
  result.text = text;
  result.data["words"] = wordList;
  result.data["settings"] = settingList;
}

void Config(Session& session, const CliArgs& args, Result& result) {
  if (!PrepareDevice(session, args, result)) return;
  AppContext& ctx = session.ctx;
  ctx.options.SaveDeviceID = args.Has("--save-device-id");
  const std::string& file = args.Args().front();
  result.data["file"] = file;
  result.data["written"] = nullptr;
  if (!ReadHexFile(ctx, file)) return;
  FollowImageConfiguration(ctx);

  // Every setting is checked before any is made, so a mistake writes nothing.
  std::vector<Setting> settings;
  for (const std::string& text : args.Values("--set")) {
    std::string error;
    const auto setting = ParseSetting(ctx.selected.config, text, error);
    if (!setting) {
      UsageError(result, error);
      return;
    }
    settings.push_back(*setting);
  }
  for (const Setting& setting : settings) ChooseConfiguration(ctx, setting.row, setting.choice);

  if (const auto out = args.Value("--output")) {
    if (!WriteHexFile(ctx, *out, true, false)) return;
    result.data["written"] = *out;
  } else if (!settings.empty()) {
    // In place: the writer replaces the file only once the new one is complete.
    if (!WriteHexFile(ctx, file, false, false)) return;
    result.data["written"] = file;
  }
  Describe(ctx, result);
  result.ok = true;
}

}  // namespace

const std::vector<Verb>& ConfigVerbs() {
  static const std::vector<Verb> verbs = {
      {"config",
       "config --device NAME FILE [--set \"NAME=CHOICE\"]... [-o OUT] [--save-device-id] "
       "[--yes|--no] [--device-dir DIR] [--json]",
       "  The configuration settings of FILE by the device description's names, after the\n"
       "  words passed through those settings as File > Open does. --set (name and choice\n"
       "  without regard to case, given again and again) changes them and writes FILE back in\n"
       "  place, or to OUT (an existing OUT only with --yes); an unknown setting or choice is a\n"
       "  usage error and writes nothing. --json: device, file, written (null when nothing\n"
       "  was written), words ({word, value}), settings ({name, word, mask, value, choices}).\n",
       {{"--device", "--device-dir", "--output"},
        {"--json", "--save-device-id", "--yes", "--no"},
        1,
        1,
        {"--set"},
        {{"-o", "--output"}}},
       Config},
  };
  return verbs;
}

}  // namespace korvia::cli
