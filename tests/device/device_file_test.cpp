#include "device/device_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/app_context.h"
#include "device/line_reader.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

TEST(ParseNumber, ReadsEveryNumberForm) {
  const struct {
    const char* line;
    int32_t value;
  } cases[] = {
      {"Size=0x800", 2048},
      {"Size=800h", 2048},
      {"Size=$800", 2048},
      {"Size=2048", 2048},
      {"Size= 2048", 0},
      {"Size=2048 ; words", 2048},
      {"Size=", 0},
      {"Size", 0},
      {"Mask=0x3fff", 0x3FFF},
      {"Mask=3FFFH", 0x3FFF},
      {"Mask=$0x3F", 0x3F},
      {"x=-12", -12},
      {"x=+7", 7},
      {"x=12abc", 12},
      {"x=0xZZ", 0},
      {"x=abc", 0},
      {"x=0xFFFFFFFF", -1},
      {"x=0x1FFFFFFFF", -1},
      {"x=99999999999", static_cast<int32_t>(99999999999LL & 0xFFFFFFFF)},
      {"x=1Fh", 0x1F},
      {"x==5", 0},
      {"x=5\t;tab", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.line), c.value) << c.line;
}

TEST(ParseQuotedName, CutsAtQuoteOrLimit) {
  EXPECT_EQ(ParseQuotedName("Name=\"Code\"", 19), "Code");
  EXPECT_EQ(ParseQuotedName("Name=Code", 19), "");
  EXPECT_EQ(ParseQuotedName("Name=\"Open ended", 19), "Open ended");
  EXPECT_EQ(ParseQuotedName("Name=\"" + std::string(25, 'r') + "\"", 19), std::string(19, 'r'));
  EXPECT_EQ(ParseQuotedName("GroupName=\"" + std::string(45, 'g') + "\"", 39),
            std::string(39, 'g'));
  EXPECT_EQ(ParseQuotedName("Name=\"\"", 19), "");
}

class DeviceParserTest : public ::testing::Test {
 protected:
  void Parse(std::initializer_list<std::string_view> lines) {
    DeviceFileParser parser(device, [this](const std::string& text) { errors.push_back(text); });
    for (std::string_view line : lines) parser.ParseDeviceLine(line);
  }
  DeviceRecord device;
  std::vector<std::string> errors;
};

TEST_F(DeviceParserTest, KeysIgnoreCaseAndLeadingBlanksButNotBlankBeforeEquals) {
  Parse({"coretype=16", "  VDDMAX=200", "DeviceID =0x1234", "Region=CODEX", "mask=0x3fff",
         "Mask =0x00FF", "\tName=\"Program\""});
  EXPECT_EQ(device.CoreType, 16);
  EXPECT_EQ(device.VddMax, 200);
  EXPECT_EQ(device.DeviceID, 0);
  ASSERT_EQ(device.RegionCount, 1);
  EXPECT_EQ(device.Regions[0].Type, RegionType::CODE);
  EXPECT_EQ(device.Regions[0].Mask, 0x3FFF);
  EXPECT_EQ(device.Regions[0].Name, "Program");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeviceParserTest, RegionsTakeEveryField) {
  Parse({"Region=DATA", "Name=\"EEPROM\"", "Address=0x2100", "Start=0", "Size=64", "BlockSize=4",
         "EraseBlockSize=8", "Mask=0xFF", "Algorithm=3", "ProgCount=25", "ProgMult=3",
         "ProgTime=4000", "EraseTime=6000", "Region=Bogus", "Region=DID"});
  ASSERT_EQ(device.RegionCount, 2);
  const RegionRecord& data = device.Regions[0];
  EXPECT_EQ(data.Type, RegionType::DATA);
  EXPECT_EQ(data.Name, "EEPROM");
  EXPECT_EQ(data.Address, 0x2100);
  EXPECT_EQ(data.Size, 64);
  EXPECT_EQ(data.BlockSize, 4);
  EXPECT_EQ(data.EraseBlockSize, 8);
  EXPECT_EQ(data.Mask, 0xFF);
  EXPECT_EQ(data.Algorithm, 3);
  EXPECT_EQ(data.ProgCount, 25);
  EXPECT_EQ(data.ProgMult, 3);
  EXPECT_EQ(data.ProgTime, 4000);
  EXPECT_EQ(data.EraseTime, 6000);
  EXPECT_EQ(device.Regions[1].Type, RegionType::DID);
}

TEST_F(DeviceParserTest, NinthRegionIsRefusedAndLaterKeysChangeTheEighth) {
  for (int i = 0; i < 9; ++i) Parse({"Region=UID"});
  Parse({"Size=77"});
  EXPECT_EQ(device.RegionCount, 8);
  EXPECT_EQ(device.Regions[7].Size, 77);
  EXPECT_EQ(errors, std::vector<std::string>{"Too many Regions specified in device file."});
}

TEST_F(DeviceParserTest, RegionKeyBeforeAnyRegionIsReported) {
  Parse({"Size=10", "Name=\"x\""});
  EXPECT_EQ(device.RegionCount, 0);
  EXPECT_EQ(errors, (std::vector<std::string>{"Invalid Region specified in device file.",
                                              "Invalid Region specified in device file."}));
}

TEST_F(DeviceParserTest, ConfigurationWordsGroupsAndItems) {
  Parse({"ItemName=\"orphan\"", "GroupMask=0x3", "ConfigLoc=1", "ConfigBase=0x3FFF",
         "ConfigMask=0x3FFF", "GroupName=\"Oscillator\"", "ItemValue=9", "GroupMask=0x0003",
         "ItemName=\"LP\"", "ItemValue=0", "ItemName=\"XT\"", "ItemValue=1",
         "GroupName=\"Watchdog\"", "GroupMask=4", "ItemName=\"On\"", "ItemValue=4", "ConfigLoc=16",
         "GroupName=\"Goes to word 0\""});
  EXPECT_EQ(errors,
            std::vector<std::string>{"Invalid Configuration location specified in device file."});
  const ConfigWord& word1 = device.Config[1];
  EXPECT_EQ(word1.ConfigBase, 0x3FFF);
  EXPECT_EQ(word1.ConfigMask, 0x3FFF);
  ASSERT_EQ(word1.Groups.size(), 2u);
  EXPECT_EQ(word1.Groups[0].GroupName, "Oscillator");
  EXPECT_EQ(word1.Groups[0].GroupMask, 3);
  ASSERT_EQ(word1.Groups[0].Items.size(), 2u);
  EXPECT_EQ(word1.Groups[0].Items[1].ItemName, "XT");
  EXPECT_EQ(word1.Groups[0].Items[1].ItemValue, 1);
  EXPECT_EQ(word1.Groups[1].Items[0].ItemValue, 4);
  ASSERT_EQ(device.Config[0].Groups.size(), 1u);
  EXPECT_EQ(device.Config[0].Groups[0].GroupName, "Goes to word 0");
}

TEST_F(DeviceParserTest, GroupAndItemLimits) {
  for (int g = 0; g < 65; ++g) Parse({"GroupName=\"g\""});
  for (int i = 0; i < 33; ++i) Parse({"ItemName=\"i\""});
  EXPECT_EQ(device.Config[0].Groups.size(), 64u);
  EXPECT_EQ(device.Config[0].Groups.back().Items.size(), 32u);
  EXPECT_EQ(errors,
            (std::vector<std::string>{"Too many configuration groups specified in device file.",
                                      "Too many configuration items specified in device file."}));
}

class OpenDeviceFileTest : public ::testing::Test {
 protected:
  OpenDeviceFileTest() { ctx.ProgramDirectory = dir.Dir(); }
  bool Load(const std::string& name, bool quiet = false) {
    ctx.selected.deviceBoxText = name;
    return OpenDeviceFile(ctx, quiet);
  }
  TempDir dir;
  ScriptedHost host;
  AppContext ctx{host};
};

TEST_F(OpenDeviceFileTest, LoadsAFileAndNotifiesTheWindows) {
  dir.Write("DEV.qdf",
            "; a device\r\nCoreType=18\r\nDeviceID=0x1200\r\nRegion=CODE\r\nName=\"Code\"\r\n"
            "Size=800h\r\nMask=0xFFFF\r\n");
  ASSERT_TRUE(Load("DEV"));
  EXPECT_EQ(ctx.selected.device.CoreType, 18);
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x1200);
  EXPECT_EQ(ctx.selected.device.Regions[0].Size, 0x800);
  EXPECT_EQ(host.deviceLoads, 1);
  EXPECT_EQ(host.counterResets, 1);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(OpenDeviceFileTest, EmptyFileGivesDefaults) {
  dir.Write("DEV.qdf", "CoreType=18\nVddMax=1\nRegion=CODE\n");
  ASSERT_TRUE(Load("DEV"));
  dir.Write("EMPTY.qdf", "");
  ASSERT_TRUE(Load("EMPTY"));
  EXPECT_EQ(ctx.selected.device.CoreType, 14);
  EXPECT_EQ(ctx.selected.device.VddMax, 194);
  EXPECT_EQ(ctx.selected.device.VppVolt, 208);
  EXPECT_EQ(ctx.selected.device.RegionCount, 0);
}

TEST_F(OpenDeviceFileTest, MissingFileEmptiesTheBoxAndKeepsTheDevice) {
  dir.Write("DEV.qdf", "CoreType=30\nRegion=CODE\nSize=5\n");
  ASSERT_TRUE(Load("DEV"));
  EXPECT_FALSE(Load("NOPE"));
  EXPECT_EQ(ctx.selected.deviceBoxText, "");
  EXPECT_EQ(ctx.selected.device.CoreType, 30);
  EXPECT_EQ(ctx.selected.device.Regions[0].Size, 5);
  EXPECT_EQ(host.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to open device file " + dir.Dir() + "NOPE.qdf."});
}

TEST_F(OpenDeviceFileTest, DirectoryNamedLikeADeviceCannotBeOpened) {
  std::filesystem::create_directory(dir.Path() / "DIR.qdf");
  EXPECT_FALSE(Load("DIR"));
  EXPECT_EQ(host.Texts(MessageKind::Error).size(), 1u);
}

TEST_F(OpenDeviceFileTest, QuietLoadKeepsRegionFieldsAndTouchesNoWindow) {
  dir.Write("FULL.qdf", "Region=CODE\nSize=100\nMask=0x3FFF\nRegion=DID\nMask=0x3FE0\n");
  dir.Write("PROBE.qdf", "DeviceID=0x0560\nRegion=DATA\nConfigLoc=0\nConfigMask=7\n");
  ASSERT_TRUE(Load("FULL"));
  const int loads = host.deviceLoads;
  ASSERT_TRUE(Load("PROBE", true));
  EXPECT_EQ(host.deviceLoads, loads);
  EXPECT_EQ(ctx.selected.device.RegionCount, 1);
  EXPECT_EQ(ctx.selected.device.Regions[0].Type, RegionType::DATA);
  EXPECT_EQ(ctx.selected.device.Regions[0].Size, 100);  // kept from the previous file
  EXPECT_EQ(ctx.selected.device.Regions[1].Mask, 0x3FE0);
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0560);
  EXPECT_EQ(ctx.selected.device.Config[0].ConfigMask, 7);
}

TEST_F(OpenDeviceFileTest, HostileFilesNeitherHangNorOverrun) {
  std::string longLine = "Size=12" + std::string(5000, ' ') + "\nRegion=CODE\n";
  std::string overLong = "Region=CODE\nName=\"" + std::string(300, 'n') + "Size=99\n";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 37));
  binary += "\nRegion=UID\n";
  dir.Write("LONG.qdf", longLine);
  dir.Write("OVER.qdf", overLong);
  dir.Write("BIN.qdf", binary);

  ASSERT_TRUE(Load("LONG"));
  EXPECT_EQ(ctx.selected.device.RegionCount, 1);
  // A line is cut after 253 characters; its remainder is not read as a line of its own.
  ASSERT_TRUE(Load("OVER"));
  EXPECT_EQ(ctx.selected.device.Regions[0].Name, std::string(19, 'n'));
  EXPECT_EQ(ctx.selected.device.Regions[0].Size, 0);
  ASSERT_TRUE(Load("BIN"));
  EXPECT_EQ(ctx.selected.device.Regions[ctx.selected.device.RegionCount - 1].Type, RegionType::UID);
}

TEST_F(OpenDeviceFileTest, AnyLineEndAndALeadingMark) {
  for (const std::string end : {"\r", "\n\r", "\r\n", "\n"}) {
    dir.Write("DEV.qdf",
              "\xEF\xBB\xBF"
              "CoreType=18" +
                  end + "Region=CODE" + end + "Size=9" + end + "Region=DATA" + end);
    ASSERT_TRUE(Load("DEV"));
    EXPECT_EQ(ctx.selected.device.CoreType, 18);
    EXPECT_EQ(ctx.selected.device.RegionCount, 2);
    EXPECT_EQ(ctx.selected.device.Regions[0].Size, 9);
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(OpenDeviceFileTest, EndlessOrBlockingInputKeepsTheDevice) {
  dir.Write("DEV.qdf", "CoreType=30\nRegion=CODE\nSize=5\n");
  ASSERT_EQ(mkfifo((dir.Path() / "FIFO.qdf").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.Path() / "ZERO.qdf");
  dir.Write("LONG.qdf", "CoreType=18\nRegion=DATA\n" + std::string(kMaxPhysicalLineBytes, 'x'));
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"FIFO", "Unable to open device file " + dir.Dir() + "FIFO.qdf."},
      {"ZERO", "Unable to open device file " + dir.Dir() + "ZERO.qdf."},
      {"LONG", "Line 3 too long in device file " + dir.Dir() + "LONG.qdf."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Load("DEV"));
    host.messages.clear();
    EXPECT_FALSE(Load(c.name));
    EXPECT_EQ(host.Texts(MessageKind::Error), std::vector<std::string>{c.error});
    EXPECT_EQ(ctx.selected.deviceBoxText, "");
    // Nothing of a file read in part takes effect.
    EXPECT_EQ(ctx.selected.device.CoreType, 30) << c.name;
    EXPECT_EQ(ctx.selected.device.RegionCount, 1) << c.name;
    EXPECT_EQ(ctx.selected.device.Regions[0].Type, RegionType::CODE) << c.name;
  }
}

TEST_F(OpenDeviceFileTest, ListsDeviceFilesSortedWithoutTheExtension) {
  for (const char* name : {"PIC16F877A.qdf", "dsPIC30F2010.qdf", "PIC12F675.qdf", "notes.txt",
                           "PIC18F4550.QDF", ".qdf"}) {
    dir.Write(name, "");
  }
  std::filesystem::create_directory(dir.Path() / "folder.qdf");
  ListDeviceFiles(ctx);
  EXPECT_EQ(ctx.selected.deviceList,
            (std::vector<std::string>{"dsPIC30F2010", "PIC12F675", "PIC16F877A"}));
  EXPECT_EQ(ctx.selected.deviceListCount, 3);
}

}  // namespace
}  // namespace korvia
