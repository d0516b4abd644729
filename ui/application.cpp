#include "ui/application.h"

#include <utility>

#include "app/firmware_update.h"
#include "engine/protocol/volts.h"

namespace korvia {

Application::Application(QtHost& host, const std::string& programPath,
                         std::vector<std::string> words)
    : ctx(host),
      links(ctx, portLibrary),
      usb(ctx.programmer.UsbLinkCount),
      usbStarted_(StartUsb()),
      usbEvents(usb),
      programmer(Wired(), links, &usb.Links()),
      form(ctx, programPath, std::move(words)) {
  host.SetMainForm(&form);
  form.SetVoltageReader([this] { return MeasureVoltages(ctx, programmer.protocol); });
  form.SetFirmwareUpdater(
      [this] { UpdateProgrammerFirmware(ctx, programmer.protocol, programmer.loader); });
}

bool Application::StartUsb() {
  usb.Start();
  return true;
}

AppContext& Application::Wired() {
  ctx.serial = &serial;
  ctx.links = &links;
  return ctx;
}

}  // namespace korvia
