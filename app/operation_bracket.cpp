#include "app/operation_bracket.h"

#include "app/app_context.h"
#include "app/link_layer.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "engine/engine.h"

namespace korvia {

bool CheckProgrammerPort(AppContext& ctx, bool showMessages) {
  if (ctx.AutoPort && ctx.PortValue == 0) {
    if (ctx.UsbLinkCount > 0) {
      ctx.PortValue = kFirstUsbPort;
    } else if (ctx.links != nullptr) {
      ctx.links->DetectProgrammerPort(showMessages);
    }
  }
  ctx.host.PortMenuChanged();
  if (PortName(ctx.PortValue).empty()) {
    if (!ctx.AutoPort && showMessages) ShowError(ctx, "No programmer port selected.");
    return false;
  }
  if (IsUsbPort(ctx.PortValue)) return true;
  if (ctx.links == nullptr || !ctx.links->OpenLink()) {
    if (ctx.links != nullptr && ctx.links->LinkBusy()) {
      const std::string device = ctx.links->LinkDevice();
      const std::string port =
          device.empty() ? PortName(ctx.PortValue) : PortName(ctx.PortValue) + " (" + device + ")";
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
    if (ctx.PortValue < kFirstUsbPort && ctx.links != nullptr) ctx.links->CloseLink();
  }
  ctx.host.EnableWindows(true);
  return false;
}

void EndOperation(AppContext& ctx) {
  const bool usbStillThere =
      ctx.PortValue >= kFirstUsbPort &&
      static_cast<std::size_t>(ctx.PortValue - kFirstUsbPort) < ctx.UsbLinkCount;
  if (ctx.PortValue < kFirstUsbPort || usbStillThere) {
    if (ctx.engine != nullptr) ctx.engine->EndCommand();
  }
  if (ctx.PortValue < kFirstUsbPort && ctx.links != nullptr) ctx.links->CloseLink();
  ctx.host.EnableWindows(true);
}

}  // namespace korvia
