#include "app/operation_bracket.h"

#include "app/app_context.h"
#include "app/link_layer.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "engine/engine.h"

namespace korvia {

bool CheckProgrammerPort(AppContext& ctx, bool showMessages) {
  if (ctx.programmer.AutoPort && ctx.programmer.PortValue == 0) {
    if (ctx.programmer.UsbLinkCount > 0) {
      ctx.programmer.PortValue = kFirstUsbPort;
    } else if (ctx.links != nullptr) {
      ctx.links->DetectProgrammerPort(showMessages);
    }
  }
  ctx.host.PortMenuChanged();
  if (PortName(ctx.programmer.PortValue).empty()) {
    if (!ctx.programmer.AutoPort && showMessages) ShowError(ctx, "No programmer port selected.");
    return false;
  }
  if (IsUsbPort(ctx.programmer.PortValue)) return true;
  if (ctx.links == nullptr || !ctx.links->OpenLink()) {
    if (ctx.links != nullptr && ctx.links->LinkBusy()) {
      const std::string device = ctx.links->LinkDevice();
      const std::string port = device.empty()
                                   ? PortName(ctx.programmer.PortValue)
                                   : PortName(ctx.programmer.PortValue) + " (" + device + ")";
      ShowError(ctx,
                Format("Programmer port %s is busy: another program is using it.", port.c_str()));
    } else {
      ShowError(ctx, "Invalid programmer port selected.");
    }
    return false;
  }
  return true;
}

bool BeginOperation(AppContext& ctx) {
  ctx.host.EnableWindows(false);
  if (CheckProgrammerPort(ctx, true)) {
    if (ctx.engine != nullptr && ctx.engine->BeginCommand()) return true;
    if (ctx.programmer.PortValue < kFirstUsbPort && ctx.links != nullptr) ctx.links->CloseLink();
  }
  ctx.host.EnableWindows(true);
  return false;
}

void EndOperation(AppContext& ctx) {
  const bool usbStillThere = ctx.programmer.PortValue >= kFirstUsbPort &&
                             static_cast<std::size_t>(ctx.programmer.PortValue - kFirstUsbPort) <
                                 ctx.programmer.UsbLinkCount;
  if (ctx.programmer.PortValue < kFirstUsbPort || usbStillThere) {
    if (ctx.engine != nullptr) ctx.engine->EndCommand();
  }
  if (ctx.programmer.PortValue < kFirstUsbPort && ctx.links != nullptr) ctx.links->CloseLink();
  ctx.host.EnableWindows(true);
}

}  // namespace korvia
