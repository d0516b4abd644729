// The simulated chip's memory as an Intel HEX file, in the address space HEX files of that device
// use: 16-bit-word cores two bytes per word (byte address = image address x 2; the byte-wide data
// EEPROM of core type 18 at 0xF00000 and up, one byte per word), 24-bit cores four bytes per word
// (byte address = image address x 4, the fourth byte 0). Data records of up to 16 bytes, an
// extended linear address record (type 04) whenever the upper 16 address bits change, and the end
// record.
#pragma once

#include <string>

#include "sim/sim_chip.h"

namespace korvia::sim {

std::string ChipHex(const SimChip& chip);

// Fills the chip's words from HEX text in the layout ChipHex writes; words the text does not
// cover, and the device ID, keep their value. False with `error` set on a malformed record.
bool LoadChipHex(SimChip& chip, const std::string& text, std::string& error);

}  // namespace korvia::sim
