#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace korvia::sim {
namespace {

TEST(SimOptions, ReadsEveryOption) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--device",
                               "X.qdf",
                               "--device-dir=/d",
                               "--type",
                               "241",
                               "--firmware",
                               "0x57",
                               "--loader-start",
                               "0x1F00",
                               "--device-id",
                               "0x2A0",
                               "--calibration",
                               "0x3480",
                               "--volts",
                               "208,128,129",
                               "--pace",
                               "--turnaround-us",
                               "1000",
                               "--stats",
                               "--dump",
                               "m.hex",
                               "--silent-for",
                               "300",
                               "--bad-ack",
                               "ae",
                               "--hangup-after",
                               "12",
                               "--mute-after",
                               "40",
                               "--link",
                               "/tmp/c3",
                               "--firmware-device",
                               "PIC18F252"},
                              o, error))
      << error;
  EXPECT_EQ(o.device, "X.qdf");
  EXPECT_EQ(o.deviceDir, "/d");
  EXPECT_EQ(o.settings.programmerType, 241);
  EXPECT_EQ(o.settings.firmwareVersion, 0x57);
  EXPECT_EQ(o.settings.loaderStart, 0x1F00);
  EXPECT_EQ(o.deviceId, 0x2A0u);
  EXPECT_EQ(o.calibration, 0x3480u);
  EXPECT_TRUE(o.voltsGiven);
  EXPECT_EQ(o.settings.volts, (std::array<uint8_t, 3>{208, 128, 129}));
  EXPECT_EQ(o.paceBaud, 115200);
  EXPECT_EQ(o.turnaroundUs, 1000);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.dumpPath, "m.hex");
  EXPECT_EQ(o.silentForMs, 300);
  EXPECT_EQ(o.settings.badAck, "ae");
  EXPECT_EQ(o.hangupAfter, 12);
  EXPECT_EQ(o.muteAfter, 40);
  EXPECT_EQ(o.linkPath, "/tmp/c3");
  EXPECT_EQ(o.firmwareDevice, "PIC18F252");

  SimOptions paced;
  ASSERT_TRUE(ParseSimOptions({"--pace=9600", "--silent"}, paced, error));
  EXPECT_EQ(paced.paceBaud, 9600);
  EXPECT_TRUE(paced.silent);
}

TEST(SimOptions, RejectsWhatItCannotUse) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--speed", "1"},
                                             {"--type", "300"},
                                             {"--type", "12x"},
                                             {"--type"},
                                             {"--volts", "1,2"},
                                             {"--volts", "1,2,3,4"},
                                             {"--volts", "1,2,256"},
                                             {"--pace=0"},
                                             {"--turnaround-us", "-1"},
                                             {"--hangup-after", "-1"}}) {
    SimOptions o;
    std::string error;
    EXPECT_FALSE(ParseSimOptions(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimOptions, LoadsADeviceByNameOrPath) {
  korvia::testing::TempDir dir;
  dir.Write("T.qdf", "CoreType=24\nRegion=CODE\nSize=16\nRegion=SOMETHING\nName=\"x\"\n");
  DeviceRecord device;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadSimDevice("T", dir.Dir(), device, error, warnings)) << error;
  EXPECT_EQ(device.CoreType, 24);
  EXPECT_EQ(device.RegionCount, 1);
  ASSERT_TRUE(LoadSimDevice((dir.Path() / "T.qdf").string(), "/nowhere", device, error, warnings));
  EXPECT_FALSE(LoadSimDevice("Missing", dir.Dir(), device, error, warnings));
  EXPECT_NE(error.find("Missing.qdf"), std::string::npos);
}

}  // namespace
}  // namespace korvia::sim
