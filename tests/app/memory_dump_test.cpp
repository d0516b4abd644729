// The memory window's text: rows, addresses and number formats per region and core, the size
// limit, and Find.
#include "app/memory_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_context.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

DeviceRecord Device(int32_t core, RegionType type, int32_t address, int32_t size) {
  DeviceRecord device;
  device.CoreType = core;
  device.RegionCount = 1;
  device.Regions[0].Type = type;
  device.Regions[0].Address = address;
  device.Regions[0].Size = size;
  return device;
}

struct Word {
  int32_t index;
  int32_t value;
};

TEST(MemoryDump, RowsAddressesAndFormats) {
  using F = DumpFormat;
  using R = RegionType;
  std::vector<Word> tenWords;
  for (int32_t i = 0; i < 10; ++i) tenWords.push_back({i, i});
  const struct {
    const char* what;
    int32_t core;
    RegionType type;
    int32_t address;
    std::vector<Word> words;
    DumpFormat format;
    std::string text;
  } cases[] = {
      {"eight words a row", 14, R::CODE, 0, tenWords, F::Hexadecimal,
       "0000- 0000 0001 0002 0003 0004 0005 0006 0007 \r\n0008- 0008 0009 \r\n"},
      {"a row ends at a word without data",
       14,
       R::CODE,
       0,
       {{3, 0x10}, {12, 0x20}},
       F::Hexadecimal,
       "0003- 0010 \r\n000c- 0020 \r\n"},
      {"and at a multiple of eight",
       14,
       R::CODE,
       0,
       {{6, 1}, {7, 2}, {8, 3}},
       F::Hexadecimal,
       "0006- 0001 0002 \r\n0008- 0003 \r\n"},
      {"code and calibration add the region address",
       14,
       R::CALIB,
       0x3FF,
       {{0, 0x3401}},
       F::Hexadecimal,
       "03ff- 3401 \r\n"},
      {"14-bit 0x3FFF", 14, R::CODE, 0, {{0, 0x3FFF}}, F::Decimal, "0000- 16383 \r\n"},
      {"ASCII from the low byte, blanks below 0x20",
       14,
       R::CODE,
       0,
       {{0, 0x3FFF}, {1, 0x4101}},
       F::Ascii,
       "0000- \xFF ?   A \r\n"},
      {"byte-wide data", 14, R::DATA, 0x2100, {{0, 0x41}}, F::Decimal, "0000- 065 \r\n"},
      {"byte-wide data in hex", 14, R::DATA, 0x2100, {{1, 0x5A}}, F::Hexadecimal, "0001- 5a \r\n"},
      {"one ASCII character of data", 14, R::DATA, 0x2100, {{0, 0x4142}}, F::Ascii, "0000- B \r\n"},
      {"core 18 code shows byte addresses",
       18,
       R::CODE,
       0,
       {{8, 0x1234}},
       F::Hexadecimal,
       "0010- 1234 \r\n"},
      {"core 18 data does not",
       18,
       R::DATA,
       0x780000,
       {{8, 0xAB}},
       F::Hexadecimal,
       "0008- ab \r\n"},
      {"24-bit code", 30, R::CODE, 0, {{1, 0x040200}}, F::Hexadecimal, "0002- 040200 \r\n"},
      {"24-bit code in decimal",
       30,
       R::CODE,
       0,
       {{1, 0x040200}},
       F::Decimal,
       "0002- 00262656 \r\n"},
      {"24-bit code in ASCII", 30, R::CODE, 0, {{0, 0x434241}}, F::Ascii, "0000- A B C \r\n"},
      {"24-bit data", 30, R::DATA, 0x3FFE00, {{0, 0xBEEF}}, F::Hexadecimal, "0000- beef \r\n"},
      {"24-bit configuration",
       30,
       R::CONFIG,
       0x7C0000,
       {{0, 0xC30F}},
       F::Decimal,
       "0000- 49935 \r\n"},
      {"a region without data", 14, R::CODE, 0, {}, F::Hexadecimal, ""},
  };
  for (const auto& c : cases) {
    const DeviceRecord device = Device(c.core, c.type, c.address, 16);
    MemoryImage image;
    for (const Word& w : c.words) image.WriteWord(c.address + w.index, w.value);
    const MemoryDump dump = DumpRegion(device, image, 0, c.format);
    EXPECT_EQ(dump.text, c.text) << c.what;
    EXPECT_FALSE(dump.truncated) << c.what;
  }
}

// The window holds 720,936 characters: the rows that fit are shown, with one message.
TEST(MemoryDump, StopsAtTheWindowsLimitWithAMessage) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.selected.device = Device(30, RegionType::CODE, 0, 0x20000);
  for (int32_t i = 0; i < 0x20000; ++i) ctx.selected.image.WriteWord(i, i);
  const std::string text = MemoryWindowText(ctx, 0, DumpFormat::Hexadecimal);
  // Rows are 64 characters, 65 once the shown address needs five digits: the text stops within
  // one row of the limit, at the end of a row.
  EXPECT_LE(text.size(), kMemoryDumpLimit);
  EXPECT_GT(text.size(), kMemoryDumpLimit - 65);
  EXPECT_TRUE(text.starts_with("0000- 000000 000001 "));
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_EQ(host.Texts(MessageKind::Error),
            std::vector<std::string>{"Memory Window buffer length exceeded."});
  EXPECT_EQ(ctx.selected.CurrentRegion, 0);
}

TEST(MemoryDump, TheSelectedTabBecomesTheCurrentRegion) {
  testing::ScriptedHost host;
  AppContext ctx(host);
  ctx.selected.device = Device(14, RegionType::CODE, 0, 4);
  ctx.selected.device.RegionCount = 2;
  ctx.selected.device.Regions[1].Type = RegionType::DATA;
  ctx.selected.device.Regions[1].Address = 0x2100;
  ctx.selected.device.Regions[1].Size = 4;
  ctx.selected.image.WriteWord(0x2101, 7);
  EXPECT_EQ(MemoryWindowText(ctx, 1, DumpFormat::Decimal), "0001- 007 \r\n");
  EXPECT_EQ(ctx.selected.CurrentRegion, 1);
  EXPECT_EQ(MemoryWindowText(ctx, 5, DumpFormat::Decimal), "");
  EXPECT_TRUE(host.messages.empty());
}

TEST(MemoryDump, FindHonoursWholeWordAndCase) {
  const std::string text = "0000- 3fff 3FFF 13fff\r\n0008- 3fff\r\n";
  const struct {
    const char* what;
    std::size_t from;
    bool wholeWord;
    bool matchCase;
    std::optional<std::size_t> found;
  } cases[] = {
      {"3fff", 0, false, false, 6},
      {"3fff", 7, false, false, 11},  // from the end of a selection
      {"3FFF", 0, false, true, 11},
      {"3fff", 12, false, false, 17},  // inside 13fff
      {"3fff", 12, true, false, 29},   // not as a whole word there
      {"3fff", 30, false, false, std::nullopt},
      {"ffff", 0, false, false, std::nullopt},
      {"", 0, false, false, std::nullopt},
      {"0000-", 0, true, false, 0},
      {"3fff", 99, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(text, c.what, c.from, c.wholeWord, c.matchCase), c.found)
        << c.what << " from " << c.from;
  }
}

}  // namespace
}  // namespace korvia
