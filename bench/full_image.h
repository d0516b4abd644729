// A HEX file that uses every code word of a device, none of them at the erased value, so a
// Program moves and checks the whole code region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/sim_link.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {

inline std::string FullImage(TempDir& dir, int words, uint16_t mask) {
  std::vector<uint16_t> image(static_cast<std::size_t>(words));
  for (std::size_t w = 0; w < image.size(); ++w) {
    uint16_t value = static_cast<uint16_t>((w * 0x9E37 + 0x1234) & mask);
    if (value == mask) value ^= 1;  // never the erased value: every word is programmed
    image[w] = value;
  }
  return dir.Write("full.hex", WordsHex(0, image)).string();
}

}  // namespace korvia::testing
