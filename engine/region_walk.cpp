#include "engine/region_walk.h"

#include <algorithm>

#include "app/app_context.h"
#include "app/messages.h"
#include "device/device_record.h"

namespace korvia {
namespace {

struct WalkKind {
  RegionOp op;
  const char* action;
};

constexpr WalkKind kWalks[] = {{RegionOp::Program, "Programming"},
                               {RegionOp::Verify, "Verifying"},
                               {RegionOp::Read, "Reading"},
                               {RegionOp::BlankCheck, "Blank Checking"}};

}  // namespace

std::string RegionCaption(const AppContext& ctx, const char* action) {
  const RegionRecord& region =
      ctx.selected.device.Regions[static_cast<std::size_t>(ctx.selected.CurrentRegion)];
  return Format("%s - %s %s", ctx.ProgramName.c_str(), action, region.Name.c_str());
}

bool WalkSelectedRegions(AppContext& ctx, Walk walk, const std::function<bool()>& begin,
                         const std::function<bool()>& run) {
  const WalkKind& kind = kWalks[static_cast<int>(walk)];
  for (int r = 0; r < ctx.selected.device.RegionCount; ++r) {
    ctx.selected.CurrentRegion = r;
    if (!IsRegionSelected(ctx.selected.device, r, ctx.options, kind.op)) continue;
    if (walk == Walk::Program &&
        ctx.selected.device.Regions[static_cast<std::size_t>(r)].BlockSize <= 0) {
      continue;
    }
    ctx.host.SetProgressCaption(RegionCaption(ctx, kind.action));
    if (!begin() || !run()) return false;
  }
  return true;
}

bool ProgressStep(AppContext& ctx, int64_t index, int32_t size, int offset) {
  const int64_t percent = size > 0 ? index * 100 / size + offset : 100;
  ctx.host.SetProgressPosition(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
  ctx.host.ProcessMessages();
  return !ctx.cancel;
}

}  // namespace korvia
