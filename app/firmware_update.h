// Options > More Options > Update Programmer Firmware: identifies the programmer, selects its own
// microcontroller, loads the firmware file shipped beside the program and rewrites the firmware
// through the programmer's boot loader.
#pragma once

#include <cstdint>

namespace korvia {

struct AppContext;
class BootLoader;
class ProgrammerProtocol;

inline constexpr const char* kSerialFirmwareFile = "kvsp58.hex";
inline constexpr const char* kUsbFirmwareFile = "kvup58.hex";
inline constexpr int32_t kSerialFirmwareMarker = 0x4553;  // "SE" at code word 3
inline constexpr int32_t kUsbFirmwareMarker = 0x4555;     // "UE"

// The update for the programmer that answers; true when at least one update completed.
bool UpdateProgrammerFirmware(AppContext& ctx, ProgrammerProtocol& protocol, BootLoader& loader);

}  // namespace korvia
