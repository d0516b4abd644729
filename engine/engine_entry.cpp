#include "engine/engine_entry.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/port_value.h"

namespace korvia {

EngineEntry::EngineEntry(AppContext& ctx, Engine& programmer)
    : ctx_(ctx), programmer_(programmer) {}

Engine* EngineEntry::Target() {
  if (ctx_.PortValue > 4) return &programmer_;
  // The bit-level parallel-port engine is not part of this version.
  ShowError(ctx_, "Parallel-port programmers are not supported by this version of Korvia.");
  return nullptr;
}

bool EngineEntry::BeginCommand() {
  Engine* engine = Target();
  return engine != nullptr && engine->BeginCommand();
}

bool EngineEntry::EndCommand() {
  // Only a command that began can end, and none begins on a parallel port.
  return ctx_.PortValue > 4 ? programmer_.EndCommand() : true;
}

bool EngineEntry::ProgramDevice() {
  Engine* engine = Target();
  return engine != nullptr && engine->ProgramDevice();
}

bool EngineEntry::VerifyDevice() {
  Engine* engine = Target();
  return engine != nullptr && engine->VerifyDevice();
}

bool EngineEntry::ReadDevice() {
  Engine* engine = Target();
  return engine != nullptr && engine->ReadDevice();
}

bool EngineEntry::BlankCheckDevice(bool showMessages) {
  Engine* engine = Target();
  return engine != nullptr && engine->BlankCheckDevice(showMessages);
}

bool EngineEntry::EraseDevice(bool showMessages) {
  if (!FindRegion(ctx_.device, ctx_.CurrentRegion, RegionType::CODE)) {
    if (showMessages) ShowError(ctx_, "Cannot determine erase algorithm.");
    return false;
  }
  if (ctx_.device.Regions[static_cast<std::size_t>(ctx_.CurrentRegion)].Algorithm == 0) {
    // A device that cannot be erased electrically does not stop Erase Before Programming.
    if (showMessages) ShowError(ctx_, "Cannot electrically erase this device.");
    return true;
  }
  Engine* engine = Target();
  return engine != nullptr && engine->EraseDevice(showMessages);
}

bool EngineEntry::RunTarget() {
  Engine* engine = Target();
  return engine != nullptr && engine->RunTarget();
}

bool EngineEntry::ShowTargetInfo() {
  Engine* engine = Target();
  return engine != nullptr && engine->ShowTargetInfo();
}

int EngineEntry::ReadTargetDeviceID() {
  Engine* engine = Target();
  return engine != nullptr ? engine->ReadTargetDeviceID() : -1;
}

}  // namespace korvia
