#include "device/memory_image.h"

#include <gtest/gtest.h>

#include "app/program_options.h"

namespace korvia {
namespace {

TEST(MapAddress, FollowsTheAddressMap) {
  const struct {
    int32_t address;
    int32_t slot;
  } cases[] = {
      {0x0000, 0x0000},    {0x2007, 0x2007},
      {0x1FFFF, 0x1FFFF},  {0x20000, -1},
      {0x30000, -1},       {0x100003, 0x21003},
      {0x180000, 0x21800}, {0x7C0000, 0x21800},
      {0x1FFFFF, 0x21FFF}, {0x3F1234, 0x20234},
      {0x400801, 0x21001}, {0x780005, 0x20005},
      {0x7F0002, 0x21F02}, {-5, -1},
      {0x800000, -1},      {INT32_MIN, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoryImage::MapAddress(c.address), c.slot) << std::hex << c.address;
  }
}

TEST(MemoryImage, ReadsAndWritesThroughTheMap) {
  MemoryImage image;
  EXPECT_EQ(image.ReadWord(0x2007), NoData);
  EXPECT_TRUE(image.WriteWord(0x2007, 0x3FF1));
  EXPECT_EQ(image.ReadWord(0x2007), 0x3FF1);
  EXPECT_FALSE(image.WriteWord(0x30000, 1));
  EXPECT_FALSE(image.WriteWord(-5, 1));
  EXPECT_EQ(image.ReadWord(-5), NoData);
  // Blocks of the two families share their slots.
  EXPECT_TRUE(image.WriteWord(0x180001, 0xAB));
  EXPECT_EQ(image.ReadWord(0x7C0001), 0xAB);
  image.Clear();
  EXPECT_EQ(image.ReadWord(0x2007), NoData);
  EXPECT_EQ(image.ReadWord(0x7C0001), NoData);
}

DeviceRecord MidRange() {
  DeviceRecord device;
  device.CoreType = 14;
  device.DeviceID = 0x0560;
  device.RegionCount = 4;
  device.Regions[0] = {
      .Name = "Code", .Type = RegionType::CODE, .Address = 0, .Size = 1024, .Mask = 0x3FFF};
  device.Regions[1] = {
      .Name = "Data", .Type = RegionType::DATA, .Address = 0x2100, .Size = 64, .Mask = 0xFF};
  device.Regions[2] = {
      .Name = "Config", .Type = RegionType::CONFIG, .Address = 0x2007, .Size = 1, .Mask = 0x3FFF};
  device.Regions[3] = {
      .Name = "ID", .Type = RegionType::DID, .Address = 0x2006, .Size = 1, .Mask = 0x3FE0};
  device.Config[0].ConfigMask = 0x3FFF;
  return device;
}

TEST(Regions, FindRegionSetsTheCurrentRegion) {
  const DeviceRecord device = MidRange();
  int current = 3;
  EXPECT_TRUE(FindRegion(device, current, RegionType::CONFIG));
  EXPECT_EQ(current, 2);
  EXPECT_FALSE(FindRegion(device, current, RegionType::UID));
  EXPECT_EQ(current, 0);
}

TEST(Regions, DisplayAddressPerFamily) {
  DeviceRecord device = MidRange();
  device.Regions[0].Address = 0;
  EXPECT_EQ(DisplayAddress(device, 0, 0x10), 0x10);
  EXPECT_EQ(DisplayAddress(device, 2, 0), 0);  // CONFIG: index only
  device.Regions[0].Address = 0x100;
  EXPECT_EQ(DisplayAddress(device, 0, 0x10), 0x110);
  device.CoreType = 18;
  device.Regions[0].Address = 0;
  EXPECT_EQ(DisplayAddress(device, 0, 0x10), 0x20);
  EXPECT_EQ(DisplayAddress(device, 1, 0x10), 0x10);  // byte-wide data EEPROM
  device.CoreType = 30;
  EXPECT_EQ(DisplayAddress(device, 1, 0x10), 0x20);
  device.Regions[0].Address = INT32_MAX;  // garbage must not overflow
  EXPECT_EQ(DisplayAddress(device, 0, 5), static_cast<int32_t>((int64_t{INT32_MAX} + 5) * 2));
}

TEST(Regions, MatchDeviceIDUsesTheIdMask) {
  DeviceRecord device = MidRange();
  EXPECT_TRUE(MatchDeviceID(device, 0x0563));  // revision bits masked off
  EXPECT_FALSE(MatchDeviceID(device, 0x0580));
  device.RegionCount = 3;  // no DID region: the low 16 bits count
  device.DeviceID = 0x1234;
  EXPECT_TRUE(MatchDeviceID(device, 0x51234));
  EXPECT_FALSE(MatchDeviceID(device, 0x1235));
}

TEST(Regions, IsRegionSelectedFollowsTheOptionTable) {
  DeviceRecord device = MidRange();
  device.RegionCount = 6;
  device.Regions[4].Type = RegionType::CALIB;
  device.Regions[5].Type = RegionType::UID;
  ProgramOptions options;  // start-up defaults
  const struct {
    int region;
    RegionOp op;
    bool selected;
  } cases[] = {
      {0, RegionOp::Program, true},     {0, RegionOp::BlankCheck, true},
      {1, RegionOp::BlankCheck, false}, {1, RegionOp::Erase, true},
      {2, RegionOp::Program, true},     {3, RegionOp::Read, true},
      {3, RegionOp::Program, false},    {3, RegionOp::Verify, false},
      {4, RegionOp::Program, false},    {4, RegionOp::Verify, true},
      {5, RegionOp::Erase, false},      {5, RegionOp::Read, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRegionSelected(device, c.region, options, c.op), c.selected)
        << "region " << c.region << " op " << static_cast<int>(c.op);
  }
  options.ReadDeviceID = false;
  EXPECT_FALSE(IsRegionSelected(device, 3, options, RegionOp::Read));
  EXPECT_FALSE(IsRegionSelected(device, -1, options, RegionOp::Read));
  EXPECT_FALSE(IsRegionSelected(device, 0, options, static_cast<RegionOp>(7)));
}

TEST(Checksum, EmptyImageCountsErasedWords) {
  DeviceRecord device = MidRange();
  MemoryImage image;
  EXPECT_EQ(ComputeChecksum(device, image), (1025 * 0x3FFF) & 0xFFFF);
  EXPECT_EQ(ComputeChecksum(device, image), 0x3BFF);
}

TEST(Checksum, SumsBytesForWideCores) {
  DeviceRecord device;
  device.RegionCount = 1;
  device.Regions[0] = {.Type = RegionType::CODE, .Address = 0, .Size = 2, .Mask = 0xFFFFFF};
  MemoryImage image;
  image.WriteWord(0, 0x7F123456);  // the fourth HEX byte never counts
  image.WriteWord(1, 0x000001);
  device.CoreType = 30;
  EXPECT_EQ(ComputeChecksum(device, image), 0x12 + 0x34 + 0x56 + 1);
  device.CoreType = 18;
  device.Regions[0].Mask = 0xFFFF;
  EXPECT_EQ(ComputeChecksum(device, image), 0x34 + 0x56 + 1);
  device.CoreType = 14;
  device.Regions[0].Mask = 0x3FFF;
  EXPECT_EQ(ComputeChecksum(device, image), (0x3456 + 1) & 0xFFFF);
}

TEST(Checksum, ConfigWordsUseTheirOwnMasks) {
  DeviceRecord device = MidRange();
  device.Regions[0].Size = 0;
  device.Regions[2].Size = 20;  // more words than the table describes: those count as mask 0
  device.Config[0].ConfigMask = 0x00FF;
  MemoryImage image;
  image.WriteWord(0x2007, 0x1234);
  EXPECT_EQ(ComputeChecksum(device, image), 0x34);
}

}  // namespace
}  // namespace korvia
