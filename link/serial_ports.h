// Which Linux device each serial port index stands for. Port index n is COM(n + 1).
//
// Default order, rebuilt on every open so adapters plugged in later are found: USB serial
// adapters first (/dev/ttyUSB0, ttyUSB1, ... then /dev/ttyACM0, ...), then the built-in ports
// (/dev/ttyS0, ...), each family in numeric order. Built-in ports are listed only when the kernel
// found a UART behind them, and a port that serves as the system console is never listed.
//
// The environment overrides one port at a time: KORVIA_COM3=/dev/pts/7 makes COM3 that device
// whatever the scan finds. KORVIA_COM_SCAN=0 turns the scan off, so only overridden ports exist
// (the tests use it so they never touch a real serial port of the machine they run on).
#pragma once

#include <string>
#include <vector>

namespace korvia {

inline constexpr int kSioPortCount = 32;

// The default order found under `devDir`, consulting `sysDir` (the kernel's tty class) about
// built-in ports and consoles.
std::vector<std::string> ScanSerialDevices(const std::string& devDir = "/dev",
                                           const std::string& sysDir = "/sys/class/tty");

// The device of a port index: its override, else its place in the default order (unless the
// scan is off); empty when the index names no device.
std::string SerialDevicePath(int port);

}  // namespace korvia
