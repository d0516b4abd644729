// Determine Target Device: finds which device sits on the programmer by reading the device ID
// through one probe device per programming family, then looking the ID up among all device
// descriptions of that family. Works on every port kind through the engine's ReadTargetDeviceID.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvia {

struct AppContext;

struct ProbeDevice {
  std::string_view name;
  int32_t idLimit;  // an ID at or above this (all ones) is no answer
};

inline constexpr std::array<ProbeDevice, 10> kProbeDevices{{
    {"dsPIC33FJ32GP202", 0xFFFF},
    {"PIC18F45J10", 0xFFFF},
    {"dsPIC30F1010", 0xFFFF},
    {"PIC18F45K20", 0xFFFF},
    {"PIC16LF722", 0x3FFF},
    {"PIC16HV785", 0x3FFF},
    {"PIC18F6310", 0xFFFF},
    {"PIC16F877A", 0x3FFF},
    {"PIC17C752", 0xFFFF},
    {"dsPIC30F2010", 0xFFFF},
}};

// The outcome is the device selected in the context: the one found, or the one selected before.
// True when a device was found; `foundId`, when given, then holds the ID it answered with.
bool DetermineTargetDevice(AppContext& ctx, int32_t* foundId = nullptr);

}  // namespace korvia
