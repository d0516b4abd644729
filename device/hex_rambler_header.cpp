#include <cstdint>

#include "device/hex_file.h"
#include "device/memory_image.h"

namespace korvia {
namespace {

void Put8(RamblerHeader& header, std::size_t offset, int32_t value) {
  header[offset] = static_cast<uint8_t>(value);
}

void Put16(RamblerHeader& header, std::size_t offset, int32_t value) {
  header[offset] = static_cast<uint8_t>(value);
  header[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(RamblerHeader& header, std::size_t offset, int32_t value) {
  Put16(header, offset, value);
  Put16(header, offset + 2, value >> 16);
}

}  // namespace

RamblerHeader BuildRamblerHeader(const DeviceRecord& device, const ProgramOptions& options) {
  RamblerHeader header{};
  header[0] = 1;
  Put16(header, 2, device.DeviceID);
  Put8(header, 4, device.CoreType);
  Put8(header, 5, device.Regions[0].Algorithm);
  Put8(header, 6, device.PowerUp);
  header[7] = static_cast<uint8_t>(
      (options.ProgramFast ? 0x01 : 0) | (options.LowVoltageErase ? 0x02 : 0) |
      (options.VerifyDeviceID ? 0x04 : 0) | (options.EraseBeforeProgramming ? 0x08 : 0) |
      (options.BlankCheck ? 0x10 : 0) | (options.VerifyAfterProgramming ? 0x40 : 0));
  Put8(header, 8, device.VppVolt);
  Put8(header, 9, device.VddMax);

  // Entries go by region type; a second region of one type overwrites the first one's.
  for (int r = 0; r < device.RegionCount && r < kMaxRegions; ++r) {
    const RegionRecord& region = device.Regions[static_cast<std::size_t>(r)];
    const auto t = static_cast<std::size_t>(region.Type);
    if (t > 5) continue;
    Put32(header, 12 + 4 * t, region.Address);
    Put32(header, 36 + 4 * t, region.Start);
    Put32(header, 60 + 4 * t, region.Size);
    Put16(header, 84 + 2 * t, region.Mask);
    auto selected = [&](RegionOp op, int bit) {
      return IsRegionSelected(device, r, options, op) ? 1 << bit : 0;
    };
    Put8(header, 96 + t,
         selected(RegionOp::Erase, 0) | selected(RegionOp::BlankCheck, 1) |
             selected(RegionOp::Program, 2) | selected(RegionOp::Verify, 3) |
             selected(RegionOp::Read, 4));
    Put8(header, 102 + t, region.BlockSize);
    Put8(header, 108 + t, region.EraseBlockSize);
    Put8(header, 114 + t, region.ProgCount);
    Put8(header, 120 + t, region.ProgMult);
    Put16(header, 126 + 2 * t, region.ProgTime);
    Put16(header, 138 + 2 * t, region.EraseTime);
  }
  for (std::size_t k = 0; k < 8; ++k) {
    Put16(header, 150 + 2 * k, device.Config[k].ConfigBase);
    Put16(header, 166 + 2 * k, device.Config[k].ConfigMask);
  }
  return header;
}

}  // namespace korvia
