// Every description in the shipped device library loads cleanly with the program's own loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_context.h"
#include "device/device_file.h"
#include "tests/support/paths.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

std::string LibraryDir() {
  return testing::SourceDir() + "/devices/";
}

TEST(DeviceLibrary, EveryDeviceLoadsWithoutAMessage) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = LibraryDir();
  ListDeviceFiles(ctx);
  ASSERT_GE(ctx.selected.deviceList.size(), 16u);
  for (const std::string& name : ctx.selected.deviceList) {
    ctx.selected.deviceBoxText = name;
    ASSERT_TRUE(OpenDeviceFile(ctx, false)) << name;
    EXPECT_TRUE(host.messages.empty()) << name << ": " << host.messages.front().text;
    int current = 0;
    EXPECT_TRUE(FindRegion(ctx.selected.device, current, RegionType::CODE)) << name;
    EXPECT_GT(ctx.selected.device.Regions[static_cast<std::size_t>(current)].Size, 0) << name;
  }
}

TEST(DeviceLibrary, DefaultDeviceIsThere) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = LibraryDir();
  ctx.selected.deviceBoxText = kDefaultDevice;
  ASSERT_TRUE(OpenDeviceFile(ctx, false));
  EXPECT_EQ(ctx.selected.device.CoreType, 14);
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0560);
  EXPECT_EQ(ctx.selected.device.Regions[0].Type, RegionType::CODE);
  EXPECT_EQ(ctx.selected.device.Regions[0].Size, 1024);
  EXPECT_EQ(ctx.selected.device.Regions[0].Mask, 0x3FFF);
}

}  // namespace
}  // namespace korvia
