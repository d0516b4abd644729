// list-devices and show-device.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/messages.h"
#include "cli/verb.h"
#include "device/device_file.h"
#include "engine/protocol/volts.h"

namespace korvia::cli {
namespace {

using nlohmann::ordered_json;

ordered_json RegionJson(const RegionRecord& region) {
  return ordered_json{
      {"name", region.Name},
      {"type", std::string(RegionTypeName(region.Type))},
      {"address", region.Address},
      {"start", region.Start},
      {"size", region.Size},
      {"block_size", region.BlockSize},
      {"erase_block_size", region.EraseBlockSize},
      {"mask", region.Mask},
      {"algorithm", region.Algorithm},
      {"prog_count", region.ProgCount},
      {"prog_mult", region.ProgMult},
      {"prog_time", region.ProgTime},
      {"erase_time", region.EraseTime},
  };
}

ordered_json ConfigWordJson(int index, const ConfigWord& word) {
  ordered_json groups = ordered_json::array();
  for (const ConfigGroup& group : word.Groups) {
    ordered_json items = ordered_json::array();
    for (const ConfigItem& item : group.Items) {
      items.push_back({{"item_name", item.ItemName}, {"item_value", item.ItemValue}});
    }
    groups.push_back(
        {{"group_name", group.GroupName}, {"group_mask", group.GroupMask}, {"items", items}});
  }
  return ordered_json{{"index", index},
                      {"config_base", word.ConfigBase},
                      {"config_mask", word.ConfigMask},
                      {"groups", groups}};
}

ordered_json DeviceJson(const std::string& name, const DeviceRecord& device) {
  ordered_json regions = ordered_json::array();
  for (int i = 0; i < device.RegionCount; ++i) {
    regions.push_back(RegionJson(device.Regions[static_cast<std::size_t>(i)]));
  }
  ordered_json words = ordered_json::array();
  for (int k = 0; k < kMaxConfigWords; ++k) {
    const ConfigWord& word = device.Config[static_cast<std::size_t>(k)];
    if (word.ConfigBase != 0 || word.ConfigMask != 0 || !word.Groups.empty()) {
      words.push_back(ConfigWordJson(k, word));
    }
  }
  const auto vdd = NominalVdd(device.VddMax);
  return ordered_json{{"name", name},
                      {"core_type", device.CoreType},
                      {"device_id", device.DeviceID},
                      {"power_up", device.PowerUp},
                      {"vdd_max", device.VddMax},
                      {"vpp_volt", device.VppVolt},
                      {"vdd_volts", vdd ? ordered_json(*vdd) : ordered_json(nullptr)},
                      {"vpp_volts", NominalVpp(device.VppVolt)},
                      {"regions", regions},
                      {"config_words", words}};
}

std::string DeviceText(const std::string& name, const DeviceRecord& device) {
  const auto vdd = NominalVdd(device.VddMax);
  std::string text = Format("%s: CoreType %d, DeviceID 0x%04X, Vdd %.3f V, Vpp %.3f V",
                            name.c_str(), device.CoreType, static_cast<unsigned>(device.DeviceID),
                            vdd.value_or(0.0), NominalVpp(device.VppVolt));
  for (int i = 0; i < device.RegionCount; ++i) {
    const RegionRecord& r = device.Regions[static_cast<std::size_t>(i)];
    text += Format("\n  %-6s %-19s Address 0x%06X Start 0x%06X Size %d Mask 0x%X Algorithm %d",
                   std::string(RegionTypeName(r.Type)).c_str(), r.Name.c_str(),
                   static_cast<unsigned>(r.Address), static_cast<unsigned>(r.Start), r.Size,
                   static_cast<unsigned>(r.Mask), r.Algorithm);
  }
  return text;
}

void ListDevices(Session& session, const CliArgs& args, Result& result) {
  PrepareSession(session, args);
  ListDeviceFiles(session.ctx);
  const std::vector<std::string>& names = session.ctx.selected.deviceList;
  result.ok = true;
  result.data["devices"] = names;
  for (const std::string& name : names) result.text += (result.text.empty() ? "" : "\n") + name;
}

void ShowDevice(Session& session, const CliArgs& args, Result& result) {
  PrepareSession(session, args);
  const std::string& name = args.Args().front();
  if (!LoadDevice(session, name)) return;
  result.ok = true;
  result.data["device"] = DeviceJson(name, session.ctx.selected.device);
  result.text = DeviceText(name, session.ctx.selected.device);
}

}  // namespace

const std::vector<Verb>& DeviceVerbs() {
  static const std::vector<Verb> verbs = {
      {"list-devices",
       "list-devices [--device-dir DIR] [--json]",
       "  The names of the device descriptions (NAME.qdf) in DIR, default korvia-cli's own\n"
       "  directory, sorted as the device box sorts them. --json: devices.\n",
       {{"--device-dir"}, {"--json"}, 0, 0},
       ListDevices},
      {"show-device",
       "show-device NAME [--device-dir DIR] [--json]",
       "  The device description NAME.qdf as the program reads it. --json: device (name,\n"
       "  core_type, device_id, voltages, regions, config_words); the description's own\n"
       "  complaints are in messages.\n",
       {{"--device-dir"}, {"--json"}, 1, 1},
       ShowDevice},
  };
  return verbs;
}

}  // namespace korvia::cli
