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
  const auto out = nlohmann::json::parse(result.out);
  EXPECT_EQ(out["operation"], "show-device");
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["exit_code"], 0);
  EXPECT_TRUE(out["messages"].empty());
  const auto& json = out["device"];
  EXPECT_EQ(json["core_type"], 14);
  EXPECT_EQ(json["device_id"], 0x0560);
  EXPECT_EQ(json["vdd_max"], 194);
  EXPECT_EQ(json["vpp_volt"], 208);
  EXPECT_NEAR(json["vdd_volts"].get<double>(), 5.033, 0.0005);
  EXPECT_EQ(json["vpp_volts"], 13.0);
  ASSERT_EQ(json["regions"].size(), 2u);
  const auto& code = json["regions"][0];
  EXPECT_EQ(code["type"], "CODE");
  EXPECT_EQ(code["size"], 1024);
  EXPECT_EQ(code["mask"], 0x3FFF);
  EXPECT_EQ(code["prog_time"], 4000);
  EXPECT_EQ(code["erase_block_size"], 1);
  EXPECT_EQ(json["regions"][1]["type"], "CONFIG");
  const auto& word = json["config_words"][0];
  EXPECT_EQ(word["config_base"], 0x3FFF);
  EXPECT_EQ(word["groups"][0]["group_name"], "Watchdog");
  EXPECT_EQ(word["groups"][0]["items"][1]["item_name"], "Off");
}

TEST_F(DeviceVerbsTest, ShowDeviceIncludesTheLoadMessages) {
  const auto result = Cli({"show-device", "BROKEN", "--json"});
  ASSERT_EQ(result.exitCode, 0);
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(
      json["messages"][0],
      (nlohmann::json{{"kind", "error"}, {"text", "Invalid Region specified in device file."}}));
}

// Names and texts that are not UTF-8 (a region name, a device file's name) are replaced in the
// JSON, which is still written whole.
TEST_F(DeviceVerbsTest, JsonIsWrittenForTextThatIsNotUtf8) {
  dir.Write("ODD\xFF.qdf",
            "Region=CODE\nName=\"Co\xFE\xFF"
            "de\"\nSize=8\n");
  const auto shown = Cli({"show-device", "ODD\xFF", "--json"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  const auto json = nlohmann::json::parse(shown.out);
  EXPECT_EQ(json["device"]["name"], "ODD\uFFFD");
  EXPECT_EQ(json["device"]["regions"][0]["name"], "Co\uFFFD\uFFFDde");
  const auto missing = Cli({"show-device", "GONE\xFF", "--json"});
  EXPECT_EQ(missing.exitCode, 5);
  EXPECT_EQ(nlohmann::json::parse(missing.out)["error"]["kind"], "device");
}

TEST_F(DeviceVerbsTest, MissingDeviceFailsWithTheMessageOnStderr) {
  const auto result = Cli({"show-device", "PIC99X"});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_TRUE(result.out.empty());
  EXPECT_EQ(result.err, "Error: Unable to open device file " + dir.Dir() + "PIC99X.qdf.\n");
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
  const auto json = nlohmann::json::parse(result.out)["device"];
  EXPECT_EQ(json["core_type"], 14);
  EXPECT_EQ(json["device_id"], 0x0560);
  EXPECT_EQ(json["regions"][0]["type"], "CODE");
  EXPECT_EQ(json["regions"][0]["size"], 1024);
  EXPECT_EQ(json["regions"][0]["mask"], 0x3FFF);
}

}  // namespace
}  // namespace korvia
