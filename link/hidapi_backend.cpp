// Real USB programmers: hidraw devices through hidapi, and the vendor ID we look for.
#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstdlib>

#include "link/usb_backends.h"

namespace korvia {
namespace {

class HidapiInterface : public HidInterface {
 public:
  explicit HidapiInterface(hid_device* device) : device_(device) {}
  ~HidapiInterface() override { hid_close(device_); }
  HidapiInterface(const HidapiInterface&) = delete;
  HidapiInterface& operator=(const HidapiInterface&) = delete;

  bool Write(const HidReport& report) override {
    // The programmers use no report IDs: hidapi wants a leading 0 for that.
    unsigned char buffer[kHidReportSize + 1] = {0};
    for (std::size_t i = 0; i < kHidReportSize; ++i) buffer[i + 1] = report[i];
    return hid_write(device_, buffer, sizeof buffer) == static_cast<int>(sizeof buffer);
  }

  HidRead Read(HidReport& report, int timeoutMs) override {
    report.fill(0);
    const int got = hid_read_timeout(device_, report.data(), report.size(), timeoutMs);
    if (got > 0) return HidRead::Ok;
    return got == 0 ? HidRead::TimedOut : HidRead::Failed;
  }

 private:
  hid_device* device_;
};

}  // namespace

uint16_t ProgrammerVendorID() {
  const char* text = std::getenv("KORVIA_USB_VID");
  if (text == nullptr || *text == '\0') return kDefaultProgrammerVendorID;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFF) return kDefaultProgrammerVendorID;
  return static_cast<uint16_t>(value);
}

HidapiBackend::HidapiBackend() : initialised_(hid_init() == 0) {}

HidapiBackend::~HidapiBackend() {
  if (initialised_) hid_exit();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> found;
  if (!initialised_) return found;
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d != nullptr; d = d->next) {
    found.push_back({d->path != nullptr ? d->path : "", d->vendor_id, d->product_id});
  }
  hid_free_enumeration(list);
  return found;
}

std::unique_ptr<HidInterface> HidapiBackend::Open(const HidDeviceInfo& info) {
  if (!initialised_) return nullptr;
  hid_device* device = hid_open_path(info.path.c_str());
  if (device == nullptr) return nullptr;
  return std::make_unique<HidapiInterface>(device);
}

}  // namespace korvia
