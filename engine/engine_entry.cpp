#include "engine/engine_entry.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/port_value.h"

namespace korvia {

EngineEntry::EngineEntry(AppContext& ctx, Engine& programmer, Engine* parallel)
    : ctx_(ctx), programmer_(programmer), parallel_(parallel) {}

Engine* EngineEntry::Target() {
  if (ctx_.programmer.PortValue > 4) return &programmer_;
  if (parallel_ != nullptr) return parallel_;
  ShowError(ctx_, "Parallel-port programmers are not supported by this version of Korvia.");
  return nullptr;
}

bool EngineEntry::BeginCommand() {
  return Forward([](Engine& e) { return e.BeginCommand(); });
}

bool EngineEntry::EndCommand() {
  if (ctx_.programmer.PortValue > 4) return programmer_.EndCommand();
  // Only a command that began can end.
  return parallel_ != nullptr ? parallel_->EndCommand() : true;
}

bool EngineEntry::ProgramDevice() {
  return Forward([](Engine& e) { return e.ProgramDevice(); });
}

bool EngineEntry::VerifyDevice() {
  return Forward([](Engine& e) { return e.VerifyDevice(); });
}

bool EngineEntry::ReadDevice() {
  return Forward([](Engine& e) { return e.ReadDevice(); });
}

bool EngineEntry::BlankCheckDevice(bool showMessages) {
  return Forward([=](Engine& e) { return e.BlankCheckDevice(showMessages); });
}

bool EngineEntry::EraseDevice(bool showMessages) {
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::CODE)) {
    if (showMessages) ShowError(ctx_, "Cannot determine erase algorithm.");
    return false;
  }
  if (ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)]
          .Algorithm == 0) {
    // A device that cannot be erased electrically does not stop Erase Before Programming.
    if (showMessages) ShowError(ctx_, "Cannot electrically erase this device.");
    return true;
  }
  return Forward([=](Engine& e) { return e.EraseDevice(showMessages); });
}

bool EngineEntry::RunTarget() {
  return Forward([](Engine& e) { return e.RunTarget(); });
}

bool EngineEntry::ShowTargetInfo() {
  return Forward([](Engine& e) { return e.ShowTargetInfo(); });
}

int EngineEntry::ReadTargetDeviceID() {
  Engine* engine = Target();
  return engine != nullptr ? engine->ReadTargetDeviceID() : -1;
}

}  // namespace korvia
