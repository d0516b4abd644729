// The USB side of one front end: the HID agent over hidapi and the simulator sockets, the list
// of programmer links, and the arrival and removal sources for an event loop.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "link/usb_backends.h"
#include "link/usb_hid.h"

namespace korvia {

class UsbSystem {
 public:
  // `linkCount` is the program's count of attached links, kept in step with the list.
  explicit UsbSystem(std::size_t& linkCount);
  UsbSystem(const UsbSystem&) = delete;
  UsbSystem& operator=(const UsbSystem&) = delete;

  // Start-up: finds every programmer attached now (real ones, then simulated ones).
  void Start();
  // The sources an event loop watches for arrivals and removals (set up on first call).
  std::vector<UsbEventSource*> EventSources();
  // Applies what a source has to say: an arrival opens what matches, a removal drops the link
  // and renumbers the rest.
  void Deliver(UsbEventSource& source);

  UsbLinkList& Links() { return links_; }
  HidAgent& Agent() { return agent_; }

 private:
  HidAgent agent_;
  HidapiBackend hidapi_;
  UsbSimBackend sim_;
  UsbLinkList links_;
  std::vector<std::unique_ptr<UsbEventSource>> sources_;
};

}  // namespace korvia
