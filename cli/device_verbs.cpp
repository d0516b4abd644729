// list-devices and show-device.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/verb.h"
#include "device/device_file.h"

namespace korvia::cli {
namespace {

using nlohmann::ordered_json;

ordered_json RegionJson(const RegionRecord& region) {
  return ordered_json{
      {"Name", region.Name},
      {"Type", std::string(RegionTypeName(region.Type))},
      {"Address", region.Address},
      {"Start", region.Start},
      {"Size", region.Size},
      {"BlockSize", region.BlockSize},
      {"EraseBlockSize", region.EraseBlockSize},
      {"Mask", region.Mask},
      {"Algorithm", region.Algorithm},
      {"ProgCount", region.ProgCount},
      {"ProgMult", region.ProgMult},
      {"ProgTime", region.ProgTime},
      {"EraseTime", region.EraseTime},
  };
}

ordered_json ConfigWordJson(int index, const ConfigWord& word) {
  ordered_json groups = ordered_json::array();
  for (const ConfigGroup& group : word.Groups) {
    ordered_json items = ordered_json::array();
    for (const ConfigItem& item : group.Items) {
      items.push_back({{"ItemName", item.ItemName}, {"ItemValue", item.ItemValue}});
    }
    groups.push_back(
        {{"GroupName", group.GroupName}, {"GroupMask", group.GroupMask}, {"Items", items}});
  }
  return ordered_json{{"Index", index},
                      {"ConfigBase", word.ConfigBase},
                      {"ConfigMask", word.ConfigMask},
                      {"Groups", groups}};
}

ordered_json DeviceJson(const std::string& name, const DeviceRecord& device,
                        const std::vector<std::string>& messages) {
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
  return ordered_json{{"Name", name},
                      {"CoreType", device.CoreType},
                      {"DeviceID", device.DeviceID},
                      {"PowerUp", device.PowerUp},
                      {"VddMax", device.VddMax},
                      {"VppVolt", device.VppVolt},
                      {"Regions", regions},
                      {"ConfigWords", words},
                      {"Messages", messages}};
}

void PrintDevice(const std::string& name, const DeviceRecord& device) {
  std::printf("%s: CoreType %d, DeviceID 0x%04X, Vdd %.3f V, Vpp %.3f V\n", name.c_str(),
              device.CoreType, static_cast<unsigned>(device.DeviceID),
              device.VddMax == 255 ? 0.0 : 307.0 / (255 - device.VddMax), device.VppVolt * 0.0625);
  for (int i = 0; i < device.RegionCount; ++i) {
    const RegionRecord& r = device.Regions[static_cast<std::size_t>(i)];
    std::printf("  %-6s %-19s Address 0x%06X Start 0x%06X Size %d Mask 0x%X Algorithm %d\n",
                std::string(RegionTypeName(r.Type)).c_str(), r.Name.c_str(),
                static_cast<unsigned>(r.Address), static_cast<unsigned>(r.Start), r.Size,
                static_cast<unsigned>(r.Mask), r.Algorithm);
  }
}

int ListDevices(Session& session, const CliArgs& args) {
  PrepareSession(session, args);
  ListDeviceFiles(session.ctx);
  for (const std::string& name : session.ctx.selected.deviceList) std::printf("%s\n", name.c_str());
  return 0;
}

int ShowDevice(Session& session, const CliArgs& args) {
  PrepareSession(session, args);
  const std::string& name = args.Args().front();
  if (!LoadDevice(session, name)) return 1;
  if (args.Has("--json")) {
    std::printf(
        "%s\n",
        DeviceJson(name, session.ctx.selected.device, session.host.Messages()).dump(2).c_str());
  } else {
    PrintDevice(name, session.ctx.selected.device);
  }
  return 0;
}

}  // namespace

const std::vector<Verb>& DeviceVerbs() {
  static const std::vector<Verb> verbs = {
      {"list-devices",
       "list-devices [--device-dir DIR]",
       {{"--device-dir"}, {}, 0, 0},
       ListDevices},
      {"show-device",
       "show-device NAME [--json] [--device-dir DIR]",
       {{"--device-dir"}, {"--json"}, 1, 1},
       ShowDevice},
  };
  return verbs;
}

}  // namespace korvia::cli
