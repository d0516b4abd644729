// Feeds arbitrary bytes to the device-file parser, line by line, and then through the loader; a
// file the loader refuses (a line past its limit) must leave the device as it was.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "device/device_file.h"
#include "device/memory_image.h"
#include "fuzz/fuzz_scratch.h"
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
  const std::string& dir = korvia::fuzz::ScratchDir();
  if (dir.empty()) return 0;
  std::ofstream(dir + "FUZZ.qdf", std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(size));
  korvia::testing::QuietHost host;
  korvia::AppContext ctx(host);
  ctx.ProgramDirectory = dir;
  ctx.selected.deviceBoxText = "FUZZ";
  ctx.selected.device.CoreType = -7;  // no file sets this: a failed load must leave it
  const bool loaded = korvia::OpenDeviceFile(ctx, false);
  if (!loaded && ctx.selected.device.CoreType != -7) __builtin_trap();
  if (loaded) {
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
