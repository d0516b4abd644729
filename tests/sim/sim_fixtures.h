// Small device descriptions for the simulator and link tests, and a device parser for them.
#pragma once

#include <sstream>
#include <string>

#include "device/device_file.h"
#include "device/device_record.h"

namespace korvia::testing {

// A 14-bit core: 1K code words, 64 data bytes, four user ID words, one configuration word, a
// calibration word and the device ID; every erasable region carries erase algorithm 1.
inline constexpr const char* kMidrangeDevice = R"(CoreType=14
DeviceID=0x0560
Region=CODE
Name="Code"
Address=0
Start=0
Size=0x400
BlockSize=4
EraseBlockSize=32
Mask=0x3FFF
Algorithm=1
Region=DATA
Name="Data"
Address=0x2100
Start=0x2100
Size=64
Mask=0xFF
Algorithm=1
Region=UID
Name="User ID"
Address=0x2000
Start=0x2000
Size=4
Mask=0x3FFF
Algorithm=1
Region=CONFIG
Name="Configuration"
Address=0x2007
Start=0x2007
Size=1
Mask=0x3FFF
Algorithm=1
ConfigBase=0x3FFF
ConfigMask=0x3FFF
Region=CALIB
Name="Calibration"
Address=0x2008
Start=0x2008
Size=1
Mask=0x3FFF
Algorithm=1
Region=DID
Name="Device ID"
Address=0x2006
Start=0x2006
Size=1
Mask=0x3FE0
)";

// A 24-bit core: code words of three bytes, data EEPROM in the 0x3F.... block.
inline constexpr const char* kWideDevice = R"(CoreType=24
DeviceID=0x0B40
Region=CODE
Name="Code"
Address=0
Start=0
Size=0x200
BlockSize=32
EraseBlockSize=64
Mask=0xFFFFFF
Region=DATA
Name="Data"
Address=0x3FF000
Start=0x7FF000
Size=32
Mask=0xFFFF
Region=DID
Name="Device ID"
Address=0x7F0000
Start=0x7F8000
Size=1
Mask=0xFFFF
)";

// A core type 18 part: 16-bit words, byte-wide data EEPROM.
inline constexpr const char* kByteDataDevice = R"(CoreType=18
DeviceID=0x0840
Region=CODE
Name="Code"
Address=0
Start=0
Size=0x100
Mask=0xFFFF
Region=DATA
Name="Data"
Address=0x780000
Start=0xF00000
Size=16
Mask=0xFF
)";

inline DeviceRecord ParseDevice(const std::string& text) {
  DeviceRecord device;
  DeviceFileParser parser(device, [](const std::string&) {});
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) parser.ParseDeviceLine(line);
  return device;
}

}  // namespace korvia::testing
