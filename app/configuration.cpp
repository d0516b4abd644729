#include "app/configuration.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app_context.h"
#include "device/device_file.h"

namespace korvia {

void BuildConfiguration(AppContext& ctx) {
  ctx.selected.config.Build(ctx.selected.device);
  ctx.selected.config.Decode(ctx.selected.device, ctx.selected.image);
  ctx.host.ConfigurationRebuilt();
}

void DecodeConfiguration(AppContext& ctx) {
  ctx.selected.config.Decode(ctx.selected.device, ctx.selected.image);
  ctx.host.ConfigurationChanged();
}

void EncodeConfiguration(AppContext& ctx) {
  ctx.selected.config.Encode(ctx.selected.device, ctx.selected.image);
  ctx.host.ConfigWordsChanged();
}

void FollowImageConfiguration(AppContext& ctx) {
  if (ctx.options.UpdateConfiguration) DecodeConfiguration(ctx);
  EncodeConfiguration(ctx);
}

bool ChooseConfiguration(AppContext& ctx, std::size_t row, int choice) {
  if (!ctx.selected.config.Choose(row, choice)) return false;
  EncodeConfiguration(ctx);
  return true;
}

void RestoreConfiguration(AppContext& ctx) {
  std::vector<std::optional<int32_t>> staged;
  staged.swap(ctx.settingsFile.stagedConfig);
  const DeviceRecord& device = ctx.selected.device;
  int region = 0;
  if (!FindRegion(device, region, RegionType::CONFIG)) return;
  const RegionRecord& config = device.Regions[static_cast<std::size_t>(region)];
  for (int32_t i = 0; i < config.Size; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int32_t word = k < staged.size() && staged[k] ? *staged[k] : NoData;
    ctx.selected.image.WriteWord(RegionWordAddress(config, i), word);
  }
  DecodeConfiguration(ctx);
  EncodeConfiguration(ctx);
}

bool LoadSelectedDevice(AppContext& ctx) {
  const bool loaded = OpenDeviceFile(ctx, false);
  FollowImageConfiguration(ctx);
  return loaded;
}

}  // namespace korvia
