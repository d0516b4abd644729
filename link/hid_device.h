// One USB HID interface as the HID agent sees it: whole 64-byte reports in and out, and the
// backends that find and open such interfaces (hidraw through hidapi, or a simulated programmer
// on a Unix socket). No OS call here; the backends live in korvia_link.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvia {

inline constexpr std::size_t kHidReportSize = 64;
using HidReport = std::array<uint8_t, kHidReportSize>;

enum class HidRead { Ok, TimedOut, Failed };

class HidInterface {
 public:
  virtual ~HidInterface() = default;
  // True when the whole report went out.
  virtual bool Write(const HidReport& report) = 0;
  // Waits at most `timeoutMs` for the next input report.
  virtual HidRead Read(HidReport& report, int timeoutMs) = 0;
};

struct HidDeviceInfo {
  std::string path;  // what identifies the interface for opening and for its removal
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Every interface this backend can reach now.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Opens one of them; null when it cannot be opened.
  virtual std::unique_ptr<HidInterface> Open(const HidDeviceInfo& info) = 0;
};

}  // namespace korvia
