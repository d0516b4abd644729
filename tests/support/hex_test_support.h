// Small device descriptions and a ready context for the HEX file tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "device/device_file.h"
#include "device/hex_file.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {

// 14-bit core: code, data EEPROM one byte per word, user ID, one configuration word, device ID.
inline const char* const kCore14Device = R"(CoreType=14
DeviceID=0x0560
Region=CODE
Name="Code"
Size=1024
Mask=0x3FFF
Region=DATA
Name="Data"
Address=0x2100
Size=64
Mask=0xFF
Region=UID
Name="User ID"
Address=0x2000
Size=4
Mask=0x3FFF
Region=CONFIG
Name="Configuration"
Address=0x2007
Size=1
Mask=0x3FFF
Region=DID
Name="Device ID"
Address=0x2006
Size=1
Mask=0x3FE0
ConfigLoc=0
ConfigBase=0x3FFF
ConfigMask=0x3FFF
)";

// CoreType 18: byte-wide data EEPROM at HEX 0xF00000, configuration bytes at 0x300000.
inline const char* const kCore18Device = R"(CoreType=18
DeviceID=0x1200
Region=CODE
Name="Code"
Size=16384
Region=DATA
Name="Data"
Address=0x780000
Size=256
Mask=0xFF
Region=UID
Name="User ID"
Address=0x100000
Size=4
Region=CONFIG
Name="Configuration"
Address=0x180000
Size=7
Region=DID
Name="Device ID"
Address=0x1FFFFF
Size=1
Mask=0xFFE0
)";

// 24-bit core: four HEX bytes per word.
inline const char* const kCore30Device = R"(CoreType=30
DeviceID=0x0100
Region=CODE
Name="Code"
Size=0x8000
Mask=0xFFFFFF
Region=DATA
Name="Data"
Address=0x3FFE00
Size=512
Mask=0xFFFF
Region=CONFIG
Name="Configuration"
Address=0x7C0000
Size=6
Mask=0xFFFF
Region=DID
Name="Device ID"
Address=0x7F8000
Size=2
)";

// Names parameterised cases after their `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// One record with its checksum, the way a correct file has it.
inline std::string Record(int type, unsigned address, const std::vector<uint8_t>& data) {
  std::ostringstream line;
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) +
                 static_cast<unsigned>(type);
  char field[16];
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                address & 0xFFFF, static_cast<unsigned>(type));
  line << field;
  for (uint8_t b : data) {
    std::snprintf(field, sizeof field, "%02X", b);
    line << field;
    sum += b;
  }
  std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  line << field;
  return line.str();
}

inline std::string ExtendedAddress(unsigned upper) {
  return Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program directory holding the given device descriptions and a context with the first one
// loaded.
struct HexFixture {
  explicit HexFixture(const char* description, const std::string& name = "TESTDEV") {
    AddDevice(name, description);
    ctx.ProgramDirectory = dir.Dir();
    ctx.selected.deviceBoxText = name;
    loaded = OpenDeviceFile(ctx, false);
    host.messages.clear();
  }

  void AddDevice(const std::string& name, const char* description) const {
    dir.Write(name + ".qdf", description);
  }

  // Writes `lines` (each ended by CR LF) as a file and reads it into the image.
  bool Read(const std::vector<std::string>& lines, const std::string& name = "in.hex") {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return ReadHexFile(ctx, dir.Write(name, text).string());
  }

  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }

  TempDir dir;
  ScriptedHost host;
  AppContext ctx{host};
  bool loaded = false;
};

}  // namespace korvia::testing
