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

// Exit codes of detect-port.
constexpr int kFound = 0;
constexpr int kNotFound = 1;
constexpr int kNoPorts = 3;

int DetectPort(Session& session, const CliArgs& args) {
  PrepareSession(session, args);
  AppContext& ctx = session.ctx;
  ctx.run.SerialOnly = args.Has("--serial-only");
  SioSerialIo serial;
  DlPortIoLibrary library;
  PortLink link(ctx, library);
  ctx.serial = &serial;
  ctx.links = &link;
  const bool found = link.DetectProgrammerPort(true);
  const bool openedAPort = link.DetectionOpenedAPort();
  link.CloseDriver();
  ctx.links = nullptr;
  ctx.serial = nullptr;
  if (!found) return openedAPort ? kNotFound : kNoPorts;
  std::printf("%s\n", PortName(ctx.programmer.PortValue).c_str());
  return kFound;
}

int ListPorts(Session& session, const CliArgs& args) {
  (void)session;
  const int count = args.Has("--all") ? kSioPortCount : 8;
  for (int index = 0; index < count; ++index) {
    const std::string device = SerialDevicePath(index);
    std::printf("COM%d\t%s\n", index + 1, device.empty() ? "-" : device.c_str());
  }
  return 0;
}

}  // namespace

const std::vector<Verb>& LinkVerbs() {
  static const std::vector<Verb> verbs = {
      {"detect-port",
       "detect-port [--serial-only] [--device-dir DIR]   (exit 0 found, 1 not found, 3 no "
       "port could be opened)",
       {{"--device-dir"}, {"--serial-only"}, 0, 0},
       DetectPort},
      {"list-ports",
       "list-ports [--all]   (the device behind each COM port)",
       {{}, {"--all"}, 0, 0},
       ListPorts},
  };
  return verbs;
}

}  // namespace korvia::cli
