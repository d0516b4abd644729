// detect-port and list-ports: the programmer links from the command line.
#include <cstdio>

#include "app/port_value.h"
#include "cli/verb.h"
#include "link/port_io.h"
#include "link/port_library.h"
#include "link/serial_ports.h"
#include "link/sio.h"

namespace korvia::cli {
namespace {

void DetectPort(Session& session, const CliArgs& args, Result& result) {
  PrepareSession(session, args);
  AppContext& ctx = session.ctx;
  ctx.run.SerialOnly = args.Has("--serial-only");
  SioSerialIo serial;
  DlPortIoLibrary library;
  PortLink link(ctx, library);
  ctx.serial = &serial;
  ctx.links = &link;
  result.ok = link.DetectProgrammerPort(true);
  link.CloseDriver();
  ctx.links = nullptr;
  ctx.serial = nullptr;
  // Not found, or no port could even be opened: the message says which.
  result.data["port"] =
      result.ok ? nlohmann::ordered_json(PortName(ctx.programmer.PortValue)) : nullptr;
  if (result.ok) result.text = PortName(ctx.programmer.PortValue);
}

void ListPorts(Session& session, const CliArgs& args, Result& result) {
  (void)session;
  const int count = args.Has("--all") ? kSioPortCount : 8;
  nlohmann::ordered_json ports = nlohmann::ordered_json::array();
  for (int index = 0; index < count; ++index) {
    const std::string device = SerialDevicePath(index);
    const std::string name = "COM" + std::to_string(index + 1);
    ports.push_back({{"port", name},
                     {"device", device.empty() ? nlohmann::ordered_json(nullptr)
                                               : nlohmann::ordered_json(device)}});
    result.text += (index == 0 ? "" : "\n") + name + "\t" + (device.empty() ? "-" : device);
  }
  result.ok = true;
  result.data["ports"] = ports;
}

}  // namespace

const std::vector<Verb>& LinkVerbs() {
  static const std::vector<Verb> verbs = {
      {"detect-port",
       "detect-port [--serial-only] [--device-dir DIR] [--json]",
       "  Looks for a programmer the way the application's automatic port does and prints\n"
       "  its port. Not found, or no port could be opened, is a programmer failure (exit 3);\n"
       "  the message says which. --json: port (null when none was found).\n",
       {{"--device-dir"}, {"--serial-only", "--json"}, 0, 0},
       DetectPort},
      {"list-ports",
       "list-ports [--all] [--json]",
       "  The device behind each COM port (COM1-COM8, --all every one), '-' where none.\n"
       "  --json: ports ({port, device}).\n",
       {{}, {"--all", "--json"}, 0, 0},
       ListPorts},
  };
  return verbs;
}

}  // namespace korvia::cli
