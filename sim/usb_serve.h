// korvia-sim --usb: the simulated programmer as a USB HID device on a Unix socket.
#pragma once

#include <cstdint>
#include <string>

#include "sim/programmer_sim.h"
#include "sim/sim_options.h"

namespace korvia::sim {

struct UsbCounts {
  uint64_t bytes = 0;       // payload bytes received
  uint64_t reportsIn = 0;   // output reports received from the program
  uint64_t reportsOut = 0;  // input reports sent to it
};

// Serves until a stop signal arrives on `signals` (a signalfd) or --hangup-after unplugs it.
// Prints the socket's path on the first line of standard output. False with `error` set when
// the socket cannot be made.
bool ServeUsb(const SimOptions& options, ProgrammerSimulator& engine, int signals,
              UsbCounts& counts, std::string& error);

}  // namespace korvia::sim
