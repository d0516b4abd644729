// The simulator's command line and its device loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_record.h"
#include "sim/programmer_sim.h"

namespace korvia::sim {

struct SimOptions {
  std::string device = "PIC16F84A";  // a device name, or a path to a .qdf file
  std::string deviceDir;             // where names are looked up; empty: the program's directory
  std::string firmwareDevice;        // the programmer's own chip for 'l'; empty: 'l' refused
  SimSettings settings;
  bool voltsGiven = false;
  std::optional<uint32_t> deviceId;
  std::optional<uint32_t> calibration;
  int paceBaud = 0;  // 0: no pacing
  // Microseconds between the byte that asks for a reply and the reply's start: what a USB
  // serial adapter adds to every turnaround of the line. 0: none.
  int turnaroundUs = 0;
  bool stats = false;
  std::string dumpPath;
  bool silent = false;
  int silentForMs = 0;
  long hangupAfter = -1;  // bytes; -1: never
  long muteAfter = -1;    // bytes after which every reply is lost; -1: never
  std::string linkPath;
  bool help = false;
  // --usb: a USB programmer on a Unix socket, one packet per 64-byte report.
  bool usb = false;
  int productId = -1;    // -1: by type (2 for 242, 16 for 239, else 1)
  int vendorId = -1;     // -1: the program's ProgrammerVendorID
  long loseReport = -1;  // the input report (counted from 1) that never arrives; -1: none
};

extern const char* const kSimUsage;

// False with `error` set when the arguments do not parse.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

// Reads a device description: `name` is a path when it ends in ".qdf" or holds a '/', else a
// device name looked up in `directory`. Problems inside the file go to `warnings`.
bool LoadSimDevice(const std::string& name, const std::string& directory, DeviceRecord& device,
                   std::string& error, std::vector<std::string>& warnings);

}  // namespace korvia::sim
