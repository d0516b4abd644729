#include "sim/sim_hex.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/sim/sim_fixtures.h"

namespace korvia::sim {
namespace {

// Reads an Intel HEX text back into byte address -> byte, checking every record's checksum and
// that it ends with the end record.
std::map<uint32_t, uint8_t> ReadHex(const std::string& text) {
  std::map<uint32_t, uint8_t> bytes;
  std::istringstream in(text);
  std::string line;
  uint32_t upper = 0;
  bool ended = false;
  while (std::getline(in, line)) {
    EXPECT_FALSE(ended) << "record after the end record";
    EXPECT_EQ(line[0], ':');
    std::vector<uint8_t> raw;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
      raw.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    unsigned sum = 0;
    for (uint8_t b : raw) sum += b;
    EXPECT_EQ(sum & 0xFF, 0u) << line;
    const uint8_t count = raw[0];
    const uint32_t address = (raw[1] << 8) | raw[2];
    const uint8_t type = raw[3];
    EXPECT_EQ(raw.size(), count + 5u) << line;
    if (type == 4) upper = ((raw[4] << 8) | raw[5]) << 16;
    if (type == 1) ended = true;
    if (type == 0) {
      for (uint8_t i = 0; i < count; ++i) bytes[upper + address + i] = raw[4u + i];
    }
  }
  EXPECT_TRUE(ended);
  return bytes;
}

struct HexCase {
  const char* device;
  RegionType region;
  int32_t index;
  uint32_t value;
  uint32_t hexAddress;
  std::vector<uint8_t> hexBytes;
};

class ChipHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ChipHexTest, PlacesEachWordWhereAHexFileOfTheDeviceHasIt) {
  const HexCase& c = GetParam();
  SimChip chip(korvia::testing::ParseDevice(c.device));
  chip.OfType(c.region)->words[static_cast<std::size_t>(c.index)] = c.value;
  const auto bytes = ReadHex(ChipHex(chip));
  for (std::size_t i = 0; i < c.hexBytes.size(); ++i) {
    ASSERT_TRUE(bytes.count(c.hexAddress + static_cast<uint32_t>(i)));
    EXPECT_EQ(bytes.at(c.hexAddress + static_cast<uint32_t>(i)), c.hexBytes[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CoreFamilies, ChipHexTest,
    ::testing::Values(
        HexCase{
            korvia::testing::kMidrangeDevice, RegionType::CODE, 1, 0x1234, 0x0002, {0x34, 0x12}},
        HexCase{korvia::testing::kMidrangeDevice, RegionType::DATA, 2, 0xA5, 0x4204, {0xA5, 0x00}},
        HexCase{korvia::testing::kByteDataDevice, RegionType::DATA, 3, 0x5A, 0xF00003, {0x5A}},
        HexCase{korvia::testing::kWideDevice,
                RegionType::CODE,
                2,
                0x123456,
                0x0008,
                {0x56, 0x34, 0x12, 0x00}},
        HexCase{korvia::testing::kWideDevice,
                RegionType::DATA,
                1,
                0xBEEF,
                0xFFC004,
                {0xEF, 0xBE, 0x00, 0x00}}));

TEST(ChipHex, HoldsEveryWordOfEveryRegionOnce) {
  SimChip chip(korvia::testing::ParseDevice(korvia::testing::kMidrangeDevice));
  const auto bytes = ReadHex(ChipHex(chip));
  std::size_t words = 0;
  for (const ChipRegion& region : chip.Regions()) words += region.words.size();
  EXPECT_EQ(bytes.size(), words * 2);
  EXPECT_EQ(bytes.at(0x0000), 0xFF);
  EXPECT_EQ(bytes.at(0x0001), 0x3F);
}

}  // namespace
}  // namespace korvia::sim
