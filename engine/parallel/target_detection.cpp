#include "engine/parallel/target_detection.h"

#include <string>

#include "app/app_context.h"
#include "app/messages.h"
#include "device/device_file.h"
#include "engine/engine.h"

namespace korvia {
namespace {

// dsPIC30, dsPIC33 and PIC24 descriptions are one family.
int Family(const AppContext& ctx) {
  return ctx.selected.device.CoreType >= 24 ? 24 : ctx.selected.device.CoreType;
}

bool Load(AppContext& ctx, std::string_view name, bool quiet) {
  ctx.selected.deviceBoxText = std::string(name);
  return OpenDeviceFile(ctx, quiet);
}

// Processes window events; false (after the message) when Cancel was pressed.
bool StillWanted(AppContext& ctx, int percent) {
  ctx.host.SetProgressPosition(percent);
  ctx.host.ProcessMessages();
  if (!ctx.cancel) return true;
  ShowInfo(ctx, "Operation cancelled.");
  return false;
}

enum class Probe { Answered, NoAnswer, Stop };

Probe ProbeWith(AppContext& ctx, const ProbeDevice& probe, int32_t& id) {
  if (!Load(ctx, probe.name, true)) return Probe::NoAnswer;
  id = ctx.engine->ReadTargetDeviceID();
  if (id < 0) return Probe::NoAnswer;
  if (id == 0 || id >= probe.idLimit) return Probe::NoAnswer;
  const int again = ctx.engine->ReadTargetDeviceID();
  // Two different reads in a row: the lines are not to be trusted with this family.
  return again == id ? Probe::Answered : Probe::NoAnswer;
}

bool Search(AppContext& ctx, int family, int32_t id) {
  const std::vector<std::string> names = ctx.selected.deviceList;
  const auto count = static_cast<int64_t>(names.size());
  for (int64_t i = 0; i < count; ++i) {
    if (!Load(ctx, names[static_cast<std::size_t>(i)], true)) return false;
    if (Family(ctx) == family && MatchDeviceID(ctx.selected.device, id)) {
      if (!OpenDeviceFile(ctx, false)) return false;
      if (ctx.options.DisableCompletion) {
        InfoBeep(ctx);
      } else {
        ShowInfo(ctx, Format("Found %s!", ctx.selected.deviceBoxText.c_str()));
      }
      return true;
    }
    if (!StillWanted(ctx, static_cast<int>(i * 50 / count + 50))) return false;
  }
  ShowError(ctx, "Cannot determine device.");
  return false;
}

bool FindDevice(AppContext& ctx, int32_t& found) {
  for (std::size_t i = 0; i < kProbeDevices.size(); ++i) {
    int32_t id = 0;
    const Probe outcome = ProbeWith(ctx, kProbeDevices[i], id);
    if (outcome == Probe::Answered) {
      found = id;
      return Search(ctx, Family(ctx), id);
    }
    if (!StillWanted(ctx, static_cast<int>(i * 5))) return false;
  }
  ShowError(ctx, "Cannot read target Device ID.");
  return false;
}

}  // namespace

bool DetermineTargetDevice(AppContext& ctx, int32_t* foundId) {
  ctx.cancel = false;
  const std::string remembered = ctx.selected.deviceBoxText;
  ctx.host.ShowProgressWindow(ProgressWindow::Target, "Orvane Programmer - Determining Target");
  ctx.host.SetProgressPosition(0);
  int32_t id = 0;
  const bool found = ctx.engine != nullptr && FindDevice(ctx, id);
  if (!found) Load(ctx, remembered, false);
  if (found && foundId != nullptr) *foundId = id;
  ctx.host.CloseProgressWindow();
  return found;
}

}  // namespace korvia
