// Feeds arbitrary bytes to the device-file parser, line by line, and then through the loader.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "app/app_context.h"
#include "device/device_file.h"
#include "device/memory_image.h"
#include "tests/support/quiet_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Line by line through the parser.
  korvia::DeviceRecord device;
  korvia::DeviceFileParser parser(device, [](const std::string&) {});
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    parser.ParseDeviceLine(line.substr(0, korvia::kMaxDeviceLineLength));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  // The whole file through the loader, then everything that walks the loaded regions.
  static const std::string dir = "/tmp/korvia-fuzz-" + std::to_string(getpid()) + "/";
  static const bool made = [] {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return !error;
  }();
  if (!made) return 0;
  std::ofstream(dir + "FUZZ.qdf", std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(size));
  korvia::testing::QuietHost host;
  korvia::AppContext ctx(host);
  ctx.ProgramDirectory = dir;
  ctx.selected.deviceBoxText = "FUZZ";
  if (korvia::OpenDeviceFile(ctx, false)) {
    // Keep the region walks bounded for the fuzzer's time budget; sizes come from the input.
    for (int r = 0; r < ctx.selected.device.RegionCount; ++r) {
      auto& region = ctx.selected.device.Regions[static_cast<std::size_t>(r)];
      if (region.Size > 0x40000 || region.Size < -0x40000) region.Size = 0x40000;
      korvia::DisplayAddress(ctx.selected.device, r, region.Size);
      korvia::IsRegionSelected(ctx.selected.device, r, ctx.options, korvia::RegionOp::Read);
    }
    korvia::ComputeChecksum(ctx.selected.device, ctx.selected.image);
    korvia::MatchDeviceID(ctx.selected.device, 0x1234);
  }
  return 0;
}
