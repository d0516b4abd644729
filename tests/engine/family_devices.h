// Small device descriptions, one per erase family, with the regions its algorithms touch. Every
// erasable region carries the algorithm, as device files do; configuration bases differ from the
// erased value so that a restored configuration can be told from an erased one.
#pragma once

#include <cstdint>
#include <string>

#include "app/program_options.h"
#include "device/device_record.h"

namespace korvia::testing {

// Turns the Erase options on for the kinds named: C code, K calibration, D data, U user ID,
// F configuration; the others off.
inline void SelectErase(ProgramOptions& options, const std::string& kinds) {
  auto has = [&kinds](char c) { return kinds.find(c) != std::string::npos; };
  options.EraseCode = has('C');
  options.EraseCalibration = has('K');
  options.EraseData = has('D');
  options.EraseUserID = has('U');
  options.EraseConfiguration = has('F');
}

// A word to program before an erase: anything but the erased value, distinct per region.
inline uint32_t ProgrammedWord(RegionType type, int32_t index, uint32_t mask) {
  const auto i = static_cast<uint32_t>(index);
  switch (type) {
    case RegionType::CODE:
      return (0x0A50 + i) & mask;
    case RegionType::CALIB:
      return (0x0C34 + i) & mask;
    case RegionType::DATA:
      return (0x50 + i) & mask;
    case RegionType::UID:
      return (0x0710 + i) & mask;
    case RegionType::CONFIG:
      return (0x1004 + i) & mask;
    case RegionType::DID:
      break;
  }
  return 0;
}

inline std::string WithAlgorithm(std::string text, int algorithm) {
  const std::string key = "{A}";
  const std::string value = std::to_string(algorithm);
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// Mid-range, 14-bit words: code in rows of 16, EEPROM data, user IDs and two configuration words
// in configuration memory, all starting at programmer address 0 but the configuration.
inline std::string MidrangeDevice(int algorithm) {
  return WithAlgorithm(R"(CoreType=14
DeviceID=0x1060
Region=CODE
Name="Code"
Address=0
Start=0
Size=64
BlockSize=8
EraseBlockSize=16
Mask=0x3FFF
Algorithm={A}
Region=DATA
Name="EEPROM Data"
Address=0x2100
Start=0
Size=16
Mask=0xFF
Algorithm={A}
Region=UID
Name="User ID"
Address=0x2000
Start=0
Size=4
Mask=0x3FFF
Algorithm={A}
Region=CONFIG
Name="Configuration"
Address=0x2007
Start=7
Size=2
Mask=0x3FFF
Algorithm={A}
Region=DID
Name="Device ID"
Address=0x2006
Start=6
Size=1
BlockSize=0
Mask=0x3FE0
Algorithm={A}
ConfigLoc=0
ConfigBase=0x3F72
ConfigMask=0x0FFF
ConfigLoc=1
ConfigBase=0x3FFC
ConfigMask=0x0003
)",
                       algorithm);
}

// Mid-range with the oscillator calibration word at the end of program memory and band-gap bits
// in the configuration word that verify ignores.
inline std::string CalibratedMidrangeDevice(int algorithm) {
  return WithAlgorithm(R"(CoreType=14
DeviceID=0x0FC0
PowerUp=1
Region=CODE
Name="Code"
Address=0
Start=0
Size=63
Mask=0x3FFF
Algorithm={A}
Region=CALIB
Name="Calibration"
Address=0x3F
Start=0x3F
Size=1
Mask=0x3FFF
Algorithm={A}
Region=DATA
Name="EEPROM Data"
Address=0x2100
Start=0
Size=16
Mask=0xFF
Algorithm={A}
Region=UID
Name="User ID"
Address=0x2000
Start=0
Size=4
Mask=0x3FFF
Algorithm={A}
Region=CONFIG
Name="Configuration"
Address=0x2007
Start=7
Size=1
Mask=0x3FFF
Algorithm={A}
Region=DID
Name="Device ID"
Address=0x2006
Start=6
Size=1
BlockSize=0
Mask=0x3FE0
Algorithm={A}
ConfigLoc=0
ConfigBase=0x31FF
ConfigMask=0x01FF
)",
                       algorithm);
}

// Baseline, 12-bit words: calibration at the end of program memory, flash data memory, and the
// backup calibration word as user ID word 0. No device ID.
inline std::string BaselineDevice(int algorithm) {
  return WithAlgorithm(R"(CoreType=12
Region=CODE
Name="Code"
Address=0
Start=0
Size=63
BlockSize=4
Mask=0xFFF
Algorithm={A}
Region=CALIB
Name="Calibration"
Address=0x3F
Start=0x3F
Size=1
Mask=0xFFF
Algorithm={A}
Region=DATA
Name="Flash Data"
Address=0x400
Start=0x400
Size=16
Mask=0xFF
Algorithm={A}
Region=UID
Name="User ID"
Address=0x40
Start=0x40
Size=5
Mask=0xFFF
Algorithm={A}
Region=CONFIG
Name="Configuration"
Address=0xFFF
Start=0xFFF
Size=1
Mask=0xFFF
Algorithm={A}
ConfigLoc=0
ConfigBase=0x0FEB
ConfigMask=0x001F
)",
                       algorithm);
}

// PIC18: 16-bit code words in 32-word rows, byte-wide data EEPROM, user IDs in one row, three
// configuration words (two configuration bytes each).
inline std::string Pic18Device(int algorithm) {
  return WithAlgorithm(R"(CoreType=18
DeviceID=0x1240
Region=CODE
Name="Code"
Address=0
Start=0
Size=128
BlockSize=16
EraseBlockSize=32
Mask=0xFFFF
Algorithm={A}
Region=DATA
Name="EEPROM Data"
Address=0x780000
Start=0
Size=16
Mask=0xFF
Algorithm={A}
Region=UID
Name="User ID"
Address=0x100000
Start=0x100000
Size=4
EraseBlockSize=4
Mask=0xFFFF
Algorithm={A}
Region=CONFIG
Name="Configuration"
Address=0x180000
Start=0x180000
Size=3
Mask=0xFFFF
Algorithm={A}
Region=DID
Name="Device ID"
Address=0x1FFFFF
Start=0x1FFFFF
Size=1
BlockSize=0
Mask=0xFFE0
Algorithm={A}
ConfigLoc=0
ConfigBase=0x0700
ConfigMask=0xCF3F
ConfigLoc=1
ConfigBase=0x1F1F
ConfigMask=0x1F1F
ConfigLoc=2
ConfigBase=0x0183
ConfigMask=0x0183
)",
                       algorithm);
}

// dsPIC30F: 24-bit code in 32-word pages, calibration words after the code, data EEPROM in
// 16-word rows, six configuration registers (3 and 4 the code-protection ones).
inline std::string DsPic30Device(int algorithm) {
  return WithAlgorithm(R"(CoreType=30
DeviceID=0x0040
Region=CODE
Name="Code"
Address=0
Start=0
Size=128
BlockSize=32
EraseBlockSize=32
Mask=0xFFFFFF
Algorithm={A}
Region=CALIB
Name="Calibration"
Address=0x80
Start=0x80
Size=32
BlockSize=32
EraseBlockSize=32
Mask=0xFFFFFF
Algorithm={A}
Region=DATA
Name="EEPROM Data"
Address=0x3FFFE0
Start=0x3FFFE0
Size=32
BlockSize=16
EraseBlockSize=16
Mask=0xFFFF
Algorithm={A}
Region=CONFIG
Name="Configuration"
Address=0x7C0000
Start=0x7C0000
Size=6
Mask=0xFFFF
Algorithm={A}
Region=DID
Name="Device ID"
Address=0x7F8000
Start=0x7F8000
Size=1
BlockSize=0
Mask=0xFFFF
Algorithm={A}
ConfigLoc=0
ConfigBase=0xC30F
ConfigMask=0xC30F
ConfigLoc=1
ConfigBase=0x803F
ConfigMask=0x803F
ConfigLoc=2
ConfigBase=0x87B3
ConfigMask=0x87B3
ConfigLoc=3
ConfigBase=0x0000
ConfigMask=0x0000
ConfigLoc=4
ConfigBase=0x0000
ConfigMask=0x0000
ConfigLoc=5
ConfigBase=0x0003
ConfigMask=0x0003
)",
                       algorithm);
}

// dsPIC33F / PIC24H: 24-bit code, data EEPROM, configuration registers and the FUID words.
inline std::string DsPic33Device(int algorithm) {
  return WithAlgorithm(R"(CoreType=33
DeviceID=0x0F0D
Region=CODE
Name="Code"
Address=0
Start=0
Size=128
BlockSize=64
EraseBlockSize=512
Mask=0xFFFFFF
Algorithm={A}
Region=DATA
Name="EEPROM Data"
Address=0x3FFFE0
Start=0x3FFFE0
Size=32
BlockSize=16
EraseBlockSize=16
Mask=0xFFFF
Algorithm={A}
Region=UID
Name="User ID"
Address=0x7C0008
Start=0x7C0008
Size=4
Mask=0xFF
Algorithm={A}
Region=CONFIG
Name="Configuration"
Address=0x7C0000
Start=0x7C0000
Size=6
Mask=0xFF
Algorithm={A}
Region=DID
Name="Device ID"
Address=0x7F8000
Start=0x7F8000
Size=1
BlockSize=0
Mask=0xFFFF
Algorithm={A}
ConfigLoc=0
ConfigBase=0x0003
ConfigMask=0x0003
ConfigLoc=1
ConfigBase=0x0007
ConfigMask=0x0007
ConfigLoc=2
ConfigBase=0x0087
ConfigMask=0x0087
ConfigLoc=3
ConfigBase=0x00E7
ConfigMask=0x00E7
ConfigLoc=4
ConfigBase=0x00C3
ConfigMask=0x00C3
ConfigLoc=5
ConfigBase=0x00DF
ConfigMask=0x00DF
)",
                       algorithm);
}

// The device each erase algorithm is tested on.
inline std::string FamilyDevice(int algorithm) {
  switch (algorithm) {
    case 5:
      return CalibratedMidrangeDevice(algorithm);
    case 10:
    case 15:
      return BaselineDevice(algorithm);
    case 3:
    case 4:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
      return Pic18Device(algorithm);
    case 24:
    case 25:
    case 26:
    case 33:
      return DsPic33Device(algorithm);
    case 30:
    case 31:
      return DsPic30Device(algorithm);
    default:
      return MidrangeDevice(algorithm);
  }
}

}  // namespace korvia::testing
