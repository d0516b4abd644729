#include "ui/application.h"

#include <utility>

#include "engine/protocol/volts.h"

namespace korvia {

Application::Application(QtHost& host, const std::string& programPath,
                         std::vector<std::string> words)
    : ctx(host),
      links(ctx, portLibrary),
      programmer(Wired(), links),
      form(ctx, programPath, std::move(words)) {
  host.SetMainForm(&form);
  form.SetVoltageReader([this] { return MeasureVoltages(ctx, programmer.protocol); });
}

AppContext& Application::Wired() {
  ctx.serial = &serial;
  ctx.links = &links;
  return ctx;
}

}  // namespace korvia
