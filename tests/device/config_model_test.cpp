// The configuration model: rows from the description, decode and encode over the image, over
// small descriptions that show each rule and over every configuration word of the library.
#include "device/config_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/configuration.h"
#include "device/device_file.h"
#include "tests/support/paths.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

DeviceRecord Parse(const std::string& text) {
  DeviceRecord device;
  std::vector<std::string> errors;
  DeviceFileParser parser(device, [&](const std::string& e) { errors.push_back(e); });
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    parser.ParseDeviceLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  return device;
}

std::vector<int> Choices(const ConfigModel& model) {
  std::vector<int> choices;
  for (const ConfigRow& row : model.Rows()) choices.push_back(row.Choice);
  return choices;
}

// One word at 0x2007: an oscillator field with two names for one value and none for 3, a
// watchdog bit, and bits 3-13 that no group covers (base: bit 3 clear, bits 4-13 set).
const char* const kTwoGroups = R"(CoreType=14
Region=CONFIG
Name="Configuration"
Address=0x2007
Size=1
ConfigLoc=0
ConfigBase=0x3FF2
ConfigMask=0x3FFF
GroupName="Oscillator"
GroupMask=0x0003
ItemName="LP"
ItemValue=0
ItemName="XT"
ItemValue=1
ItemName="HS"
ItemValue=2
ItemName="Crystal"
ItemValue=2
GroupName="Watchdog Timer"
GroupMask=0x0004
ItemName="Disabled"
ItemValue=0
ItemName="Enabled"
ItemValue=4
)";

TEST(ConfigModel, RowsStartOnTheirFirstChoice) {
  const DeviceRecord device = Parse(kTwoGroups);
  ConfigModel model;
  model.Build(device);
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.Rows()[0].Caption, "Oscillator");
  EXPECT_EQ(model.Rows()[1].Mask, 0x0004);
  EXPECT_EQ(Choices(model), (std::vector<int>{0, 0}));
  EXPECT_EQ(model.Value(1), 0);
  EXPECT_EQ(model.Value(2), std::nullopt);
}

TEST(ConfigModel, DecodesAndEncodesOneWord) {
  const DeviceRecord device = Parse(kTwoGroups);
  const struct {
    int32_t image;           // the word the image holds
    std::vector<int> start;  // the choices before decoding
    std::vector<int> decoded;
    int32_t encoded;
  } cases[] = {
      // Uncovered bits that differ from the base go back to it.
      {0x000D, {0, 0}, {1, 1}, 0x3FF5},
      // Two choices of one value: the first is selected.
      {0x3FFA, {0, 1}, {2, 0}, 0x3FF2},
      // No data: the base value decodes.
      {NoData, {1, 1}, {2, 0}, 0x3FF2},
  };
  for (const auto& c : cases) {
    ConfigModel model;
    model.Build(device);
    for (std::size_t r = 0; r < c.start.size(); ++r) ASSERT_TRUE(model.Choose(r, c.start[r]));
    MemoryImage image;
    image.WriteWord(0x2007, c.image);
    model.Decode(device, image);
    EXPECT_EQ(Choices(model), c.decoded) << std::hex << c.image;
    model.Encode(device, image);
    EXPECT_EQ(image.ReadWord(0x2007), c.encoded) << std::hex << c.image;
  }
}

TEST(ConfigModel, AGroupMatchingNoChoiceKeepsItsChoiceAndEncodesIt) {
  const DeviceRecord device = Parse(kTwoGroups);
  MemoryImage image;
  image.WriteWord(0x2007, 0x0003);
  ConfigModel model;
  model.Build(device);
  ASSERT_TRUE(model.Choose(0, 1));  // XT
  model.Decode(device, image);
  EXPECT_EQ(Choices(model), (std::vector<int>{1, 0}));
  model.Encode(device, image);
  EXPECT_EQ(image.ReadWord(0x2007), 0x3FF1);
}

// Words without groups take their base. A damaged description may give the region any size
// (a fuzzed file gave two thousand million words, and every open of it walked them all): only
// the words the table describes are reached, and the rest of the image is left alone.
TEST(ConfigModel, WordsWithoutGroupsTakeTheirBase) {
  for (const char* size : {"3", "0x7FFFFFF0"}) {
    const DeviceRecord device = Parse(std::string(R"(CoreType=14
Region=CONFIG
Address=0x2007
Size=)") + size + R"(
ConfigLoc=0
ConfigBase=0x3FFF
ConfigLoc=2
ConfigBase=0x1234
ConfigLoc=15
ConfigBase=0x0ABC
)");
    MemoryImage image;
    image.WriteWord(0x2007, 0x0001);
    image.WriteWord(0x2009, 0x0002);
    ConfigModel model;
    model.Build(device);
    EXPECT_TRUE(model.Rows().empty());
    model.Decode(device, image);
    model.Encode(device, image);
    EXPECT_EQ(image.ReadWord(0x2007), 0x3FFF) << size;
    EXPECT_EQ(image.ReadWord(0x2008), 0) << size;
    EXPECT_EQ(image.ReadWord(0x2009), 0x1234) << size;
    const bool huge = device.Regions[0].Size > kMaxConfigWords;
    EXPECT_EQ(image.ReadWord(0x2007 + 15), huge ? 0x0ABC : NoData) << size;
    EXPECT_EQ(image.ReadWord(0x2007 + kMaxConfigWords), NoData) << size;
  }
}

// Rows are numbered from the first word again for each CONFIG region, as the window counts them.
TEST(ConfigModel, EveryConfigRegionUsesTheRowsFromItsFirstWord) {
  const DeviceRecord device = Parse(std::string(kTwoGroups) + R"(Region=CONFIG
Address=0x3000
Size=1
)");
  MemoryImage image;
  image.WriteWord(0x2007, 0x0006);
  image.WriteWord(0x3000, 0x0001);
  ConfigModel model;
  model.Build(device);
  model.Decode(device, image);  // the second region decodes last
  EXPECT_EQ(Choices(model), (std::vector<int>{1, 0}));
  model.Encode(device, image);
  EXPECT_EQ(image.ReadWord(0x2007), 0x3FF1);
  EXPECT_EQ(image.ReadWord(0x3000), 0x3FF1);
}

// 16 words of 64 groups are 1024 groups; the window has 511 rows. Groups without a row keep the
// base value's bits and never turn the word into "no data".
TEST(ConfigModel, GroupsPastTheLastRowKeepTheBase) {
  std::string text = "CoreType=14\nRegion=CONFIG\nAddress=0x2000\nSize=16\n";
  for (int w = 0; w < 16; ++w) {
    text += "ConfigLoc=" + std::to_string(w) + "\nConfigBase=0x5555\n";
    for (int g = 0; g < 64; ++g) {
      text += "GroupName=\"G" + std::to_string(g) +
              "\"\nGroupMask=" + std::to_string(1 << (g % 16)) +
              "\nItemName=\"Set\"\nItemValue=" + std::to_string(1 << (g % 16)) + "\n";
    }
  }
  const DeviceRecord device = Parse(text);
  ConfigModel model;
  model.Build(device);
  EXPECT_EQ(model.Rows().size(), static_cast<std::size_t>(kMaxConfigRows));
  MemoryImage image;
  model.Encode(device, image);
  // Words 0-6 have all 448 groups as rows; word 7 has rows for its first 63 groups.
  EXPECT_EQ(image.ReadWord(0x2000), 0xFFFF);
  EXPECT_EQ(image.ReadWord(0x2007), 0xFFFF);  // group 63 sets bit 15, already set by group 15
  EXPECT_EQ(image.ReadWord(0x2008), 0x5555);
  EXPECT_EQ(image.ReadWord(0x200F), 0x5555);
}

TEST(ConfigModel, NamesMatchWithoutRegardToCase) {
  ConfigModel model;
  model.Build(Parse(kTwoGroups));
  EXPECT_EQ(model.FindRows("watchdog TIMER"), std::vector<std::size_t>{1});
  EXPECT_TRUE(model.FindRows("Watchdog").empty());
  EXPECT_EQ(model.FindChoice(0, "crystal"), 3);
  EXPECT_EQ(model.FindChoice(0, "RC"), -1);
  EXPECT_EQ(model.FindChoice(5, "LP"), -1);
  EXPECT_FALSE(model.Choose(0, 4));
  EXPECT_FALSE(model.Choose(2, 0));
}

// Every configuration word of every description in the library, for every choice of every
// group: the word decodes to that choice (or the first choice of the same value) and encodes
// back to the choice's bits, with the bits no group covers flipped from the base in the image and
// restored to it by the encode.
TEST(ConfigModel, EveryLibraryWordDecodesAndEncodesEveryChoice) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = testing::SourceDir() + "/devices/";
  ListDeviceFiles(ctx);
  ASSERT_GE(ctx.selected.deviceList.size(), 16u);
  int wordsChecked = 0;
  for (const std::string& name : ctx.selected.deviceList) {
    ctx.selected.deviceBoxText = name;
    ASSERT_TRUE(OpenDeviceFile(ctx, false)) << name;
    const DeviceRecord& device = ctx.selected.device;
    int regionIndex = 0;
    if (!FindRegion(device, regionIndex, RegionType::CONFIG)) continue;
    const RegionRecord& region = device.Regions[static_cast<std::size_t>(regionIndex)];
    const int32_t width = device.CoreType >= 24 ? 0xFFFFFF : 0xFFFF;
    ConfigModel model;
    model.Build(device);
    std::size_t firstRow = 0;
    for (int32_t k = 0; k < region.Size && k < kMaxConfigWords; ++k) {
      const ConfigWord& word = device.Config[static_cast<std::size_t>(k)];
      int32_t covered = 0;
      std::size_t rounds = 1;
      for (const ConfigGroup& group : word.Groups) {
        covered |= group.GroupMask;
        rounds = std::max(rounds, group.Items.size());
      }
      const int32_t flipped = ~word.ConfigBase & ~covered & width;
      // Round j puts every group on its j-th choice (its last when it has fewer).
      for (std::size_t j = 0; j < rounds; ++j) {
        int32_t value = flipped;
        int32_t expected = word.ConfigBase & ~covered;
        std::vector<int> wanted;
        for (const ConfigGroup& group : word.Groups) {
          if (group.Items.empty()) {  // nothing to choose: the base's bits stay
            expected |= word.ConfigBase & group.GroupMask;
            wanted.push_back(-1);
            continue;
          }
          const std::size_t pick = std::min(j, group.Items.size() - 1);
          const int32_t bits = group.Items[pick].ItemValue;
          value |= bits;
          expected |= bits;
          const auto first =
              std::find_if(group.Items.begin(), group.Items.end(),
                           [&](const ConfigItem& item) { return item.ItemValue == bits; });
          wanted.push_back(static_cast<int>(first - group.Items.begin()));
        }
        const int32_t address = region.Address + k;
        ctx.selected.image.WriteWord(address, value);
        model.Decode(device, ctx.selected.image);
        for (std::size_t g = 0; g < wanted.size(); ++g) {
          ASSERT_EQ(model.Rows()[firstRow + g].Choice, wanted[g])
              << name << " word " << k << " group " << word.Groups[g].GroupName << " round " << j;
        }
        model.Encode(device, ctx.selected.image);
        ASSERT_EQ(ctx.selected.image.ReadWord(address), expected)
            << name << " word " << k << " round " << j << std::hex << " from 0x" << value;
      }
      firstRow += word.Groups.size();
      ++wordsChecked;
    }
  }
  EXPECT_GT(wordsChecked, 1000);
}

// --- The configuration as the program drives it -------------------------------------------

class RecordingHost : public testing::ScriptedHost {
 public:
  void ConfigurationRebuilt() override { calls.push_back("rebuilt"); }
  void ConfigurationChanged() override { calls.push_back("decoded"); }
  void ConfigWordsChanged() override { calls.push_back("encoded"); }
  std::vector<std::string> calls;
};

struct ConfigFixture {
  ConfigFixture() {
    dir.Write("TWO.qdf", kTwoGroups);
    ctx.ProgramDirectory = dir.Dir();
    ctx.selected.deviceBoxText = "TWO";
  }
  testing::TempDir dir;
  RecordingHost host;
  AppContext ctx{host};
};

TEST(Configuration, ADeviceChangeFollowsTheImageOnlyWhenAsked) {
  for (const bool update : {true, false}) {
    ConfigFixture f;
    f.ctx.options.UpdateConfiguration = update;
    f.ctx.selected.image.WriteWord(0x2007, 0x0006);
    ASSERT_TRUE(LoadSelectedDevice(f.ctx));
    // Building the rows always decodes the image once; the option adds a second decode.
    EXPECT_EQ(f.host.calls, update ? (std::vector<std::string>{"rebuilt", "decoded", "encoded"})
                                   : (std::vector<std::string>{"rebuilt", "encoded"}));
    EXPECT_EQ(Choices(f.ctx.selected.config), (std::vector<int>{2, 1}));
    EXPECT_EQ(f.ctx.selected.image.ReadWord(0x2007), 0x3FF6);

    // A file whose word says otherwise: followed only with the option.
    f.ctx.selected.image.WriteWord(0x2007, 0x0001);
    FollowImageConfiguration(f.ctx);
    EXPECT_EQ(f.ctx.selected.image.ReadWord(0x2007), update ? 0x3FF1 : 0x3FF6);
  }
}

TEST(Configuration, AChosenSettingIsEncodedAtOnce) {
  ConfigFixture f;
  ASSERT_TRUE(LoadSelectedDevice(f.ctx));
  f.host.calls.clear();
  ASSERT_TRUE(ChooseConfiguration(f.ctx, 1, 1));
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"encoded"});
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0x2007), 0x3FF6);
  EXPECT_FALSE(ChooseConfiguration(f.ctx, 1, 2));
  EXPECT_FALSE(ChooseConfiguration(f.ctx, 2, 0));
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"encoded"});
}

TEST(Configuration, RestoreMovesTheStagedWordsIntoTheRegion) {
  ConfigFixture f;
  ASSERT_TRUE(LoadSelectedDevice(f.ctx));
  f.ctx.settingsFile.stagedConfig = {0x0005};  // the settings file's Config0=
  RestoreConfiguration(f.ctx);
  EXPECT_TRUE(f.ctx.settingsFile.stagedConfig.empty());
  EXPECT_EQ(Choices(f.ctx.selected.config), (std::vector<int>{1, 1}));
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0x2007), 0x3FF5);
}

}  // namespace
}  // namespace korvia
