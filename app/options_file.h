// The [Options] section of a settings file: the option switches, the port and the Auto, Stay On
// Top and inversion flags, read with the settings file's own rules (sections found in their
// fixed order, keys matched from the start of the line without regard to case, numbers in
// decimal, $hex, 0xhex or hexh).
#pragma once

#include <string>

#include "app/program_options.h"

namespace korvia {

struct OptionsSection {
  ProgramOptions options;
  int PortValue = 0;  // QuarnPort=, not checked against the port encoding
  bool AutoPort = true;
  bool StayOnTop = true;
  bool InvertPortValue = false;
};

// The file's longest line; longer lines keep their first characters.
inline constexpr std::size_t kMaxSettingsLineLength = 253;

// Reads the [Options] section of the settings file at `path` into `section`. Keys the file does
// not give keep the values `section` holds. False when the file cannot be opened (it is not a
// regular file) or could not be read to its end (a read error, or a line of
// kMaxPhysicalLineBytes bytes or more); `section` may then hold part of the file.
bool ReadOptionsSection(const std::string& path, OptionsSection& section);

}  // namespace korvia
