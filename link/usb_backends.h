// Where USB programmers come from on Linux: hidraw devices through hidapi, and simulated
// programmers (korvia-sim --usb) on Unix sockets named by KORVIA_USB_SIM. Both report arrival
// and removal through a descriptor the event loop watches: a udev monitor on the hidraw
// subsystem, and a watch on the directories of the simulator sockets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/hid_device.h"

namespace korvia {

// The vendor ID our programmers report. This default is a placeholder that no registry has given
// us; programmers built with another vendor ID are found by setting KORVIA_USB_VID (decimal or
// 0x hex) in the environment.
inline constexpr uint16_t kDefaultProgrammerVendorID = 0x4B56;

// KORVIA_USB_VID when it holds a 16-bit number, else the default.
uint16_t ProgrammerVendorID();

// The simulator sockets of KORVIA_USB_SIM=PATH[:PATH...], in order.
std::vector<std::string> UsbSimPaths();

class HidapiBackend : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidInterface> Open(const HidDeviceInfo& info) override;

 private:
  bool initialised_ = false;
};

// The seam below the link for simulated programmers: a SOCK_SEQPACKET socket whose server sends
// one identity packet (vendor ID, product ID, low bytes first) and then exchanges 64-byte
// packets, one per report.
class UsbSimBackend : public HidBackend {
 public:
  explicit UsbSimBackend(std::vector<std::string> paths);
  ~UsbSimBackend() override;
  UsbSimBackend(const UsbSimBackend&) = delete;
  UsbSimBackend& operator=(const UsbSimBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidInterface> Open(const HidDeviceInfo& info) override;

  const std::vector<std::string>& Paths() const { return paths_; }
  // The simulator at `path` went away: a connection made before it did is of no further use.
  void Forget(const std::string& path);

 private:
  struct Connection {
    int fd = -1;
    HidDeviceInfo info;
  };
  std::vector<std::string> paths_;
  std::map<std::string, Connection> pending_;  // connected and identified, not opened yet
  std::shared_ptr<std::set<std::string>> inUse_;
};

struct UsbEvent {
  bool added;
  std::string path;  // the hidraw device node, or the simulator socket
};

// Arrivals and removals, read when Descriptor() is readable.
class UsbEventSource {
 public:
  virtual ~UsbEventSource() = default;
  virtual int Descriptor() const = 0;  // -1 when the source could not be set up
  virtual std::vector<UsbEvent> Take() = 0;
};

// A udev monitor on the hidraw subsystem.
std::unique_ptr<UsbEventSource> MakeHidrawMonitor();
// Simulator sockets appearing and disappearing at the given paths.
std::unique_ptr<UsbEventSource> MakeUsbSimMonitor(const std::vector<std::string>& paths);

}  // namespace korvia
