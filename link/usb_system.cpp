#include "link/usb_system.h"

namespace korvia {

UsbSystem::UsbSystem(std::size_t& linkCount)
    : sim_(UsbSimPaths()), links_(agent_, ProgrammerVendorID(), linkCount) {
  agent_.AddBackend(hidapi_);
  agent_.AddBackend(sim_);
}

void UsbSystem::Start() {
  links_.StartHidControl();
  links_.OpenProgrammerInterfaces();
}

std::vector<UsbEventSource*> UsbSystem::EventSources() {
  if (sources_.empty()) {
    sources_.push_back(MakeHidrawMonitor());
    if (!sim_.Paths().empty()) sources_.push_back(MakeUsbSimMonitor(sim_.Paths()));
  }
  std::vector<UsbEventSource*> sources;
  for (auto& source : sources_) {
    if (source->Descriptor() >= 0) sources.push_back(source.get());
  }
  return sources;
}

void UsbSystem::Deliver(UsbEventSource& source) {
  for (const UsbEvent& event : source.Take()) {
    if (event.added) {
      links_.Connected();
    } else {
      sim_.Forget(event.path);
      agent_.InterfaceRemoved(event.path);
    }
  }
}

}  // namespace korvia
