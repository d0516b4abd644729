// korvia-cli list-devices and show-device, run as a user runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using testing::BinPath;
using testing::RunProcess;

class DeviceVerbsTest : public ::testing::Test {
 protected:
  DeviceVerbsTest() {
    dir.Write("PIC16F84A.qdf",
              "; test device\nCoreType=14\nDeviceID=0x0560\nVddMax=194\nVppVolt=208\n"
              "Region=CODE\nName=\"Code\"\nAddress=0\nStart=0\nSize=1024\nMask=0x3FFF\n"
              "Algorithm=1\nProgTime=4000\nRegion=CONFIG\nName=\"Config\"\nAddress=0x2007\n"
              "Size=1\nMask=0x3FFF\nConfigLoc=0\nConfigBase=0x3FFF\nConfigMask=0x3FFF\n"
              "GroupName=\"Watchdog\"\nGroupMask=4\nItemName=\"On\"\nItemValue=4\n"
              "ItemName=\"Off\"\nItemValue=0\n");
    dir.Write("BROKEN.qdf", "Size=5\nRegion=CODE\n");
    dir.Write("readme.txt", "not a device");
  }
  testing::ProcessResult Cli(std::vector<std::string> words) {
    words.insert(words.begin(), BinPath("korvia-cli"));
    words.push_back("--device-dir");
    words.push_back(dir.Dir());
    return RunProcess(words);
  }
  testing::TempDir dir;
};

TEST_F(DeviceVerbsTest, ListDevicesPrintsTheSortedNames) {
  const auto result = Cli({"list-devices"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "BROKEN\nPIC16F84A\n");
}

TEST_F(DeviceVerbsTest, ShowDeviceJsonCarriesTheWholeRecord) {
  const auto result = Cli({"show-device", "PIC16F84A", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["CoreType"], 14);
  EXPECT_EQ(json["DeviceID"], 0x0560);
  EXPECT_EQ(json["VddMax"], 194);
  EXPECT_EQ(json["VppVolt"], 208);
  ASSERT_EQ(json["Regions"].size(), 2u);
  const auto& code = json["Regions"][0];
  EXPECT_EQ(code["Type"], "CODE");
  EXPECT_EQ(code["Size"], 1024);
  EXPECT_EQ(code["Mask"], 0x3FFF);
  EXPECT_EQ(code["ProgTime"], 4000);
  EXPECT_EQ(code["EraseBlockSize"], 1);
  EXPECT_EQ(json["Regions"][1]["Type"], "CONFIG");
  const auto& word = json["ConfigWords"][0];
  EXPECT_EQ(word["ConfigBase"], 0x3FFF);
  EXPECT_EQ(word["Groups"][0]["GroupName"], "Watchdog");
  EXPECT_EQ(word["Groups"][0]["Items"][1]["ItemName"], "Off");
  EXPECT_TRUE(json["Messages"].empty());
}

TEST_F(DeviceVerbsTest, ShowDeviceIncludesTheLoadMessages) {
  const auto result = Cli({"show-device", "BROKEN", "--json"});
  ASSERT_EQ(result.exitCode, 0);
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["Messages"][0], "Error: Invalid Region specified in device file.");
}

TEST_F(DeviceVerbsTest, MissingDeviceFailsWithTheMessageOnStderr) {
  const auto result = Cli({"show-device", "PIC99X", "--json"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.out.empty());
  EXPECT_NE(result.err.find("Unable to open device file " + dir.Dir() + "PIC99X.qdf."),
            std::string::npos);
}

TEST_F(DeviceVerbsTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(Cli({"show-device"}).exitCode, 2);
  EXPECT_EQ(Cli({"show-device", "A", "--bogus"}).exitCode, 2);
  EXPECT_EQ(RunProcess({BinPath("korvia-cli"), "no-such-verb"}).exitCode, 2);
}

TEST(ShippedLibrary, ShowDeviceOfTheDefaultDevice) {
  // The program directory itself, as a user runs it.
  const auto result = RunProcess({BinPath("korvia-cli"), "show-device", "PIC16F84A", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["CoreType"], 14);
  EXPECT_EQ(json["DeviceID"], 0x0560);
  EXPECT_EQ(json["Regions"][0]["Type"], "CODE");
  EXPECT_EQ(json["Regions"][0]["Size"], 1024);
  EXPECT_EQ(json["Regions"][0]["Mask"], 0x3FFF);
}

}  // namespace
}  // namespace korvia
