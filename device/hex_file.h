// Intel HEX files: reading them into the memory image, writing the image back out, and the
// settings block that prefixes a file for the Rambler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/program_options.h"
#include "device/device_record.h"

namespace korvia {

struct AppContext;

inline constexpr std::size_t kMaxHexLineLength = 253;
// Lines read before a file counts as too long; one more line is refused.
inline constexpr long kMaxHexLines = 30001;

// Loads a HEX file into the image (cleared first). Questions go through AskYesNo; false when the
// file cannot be opened, is too long or malformed, a question was answered No, or a ;Processor=
// line names a device whose description cannot be loaded. The cause has been shown.
bool ReadHexFile(AppContext& ctx, const std::string& path);

// Saves the device's regions from the image. With confirmOverwrite an existing file is replaced
// only after a Yes. The file is written beside its final name and moved into place only when
// every byte is out, so a failed save leaves any earlier file as it was.
bool WriteHexFile(AppContext& ctx, const std::string& path, bool confirmOverwrite, bool forRambler);

// The 256-byte settings block a Rambler file begins with, little-endian.
inline constexpr std::size_t kRamblerHeaderSize = 256;
using RamblerHeader = std::array<uint8_t, kRamblerHeaderSize>;

RamblerHeader BuildRamblerHeader(const DeviceRecord& device, const ProgramOptions& options);

}  // namespace korvia
