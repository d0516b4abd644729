#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "device/hex_file.h"
#include "device/line_reader.h"
#include "tests/support/hex_test_support.h"

namespace korvia::testing {
namespace {

using Words = std::vector<std::pair<int32_t, int32_t>>;  // image address, expected word

struct StoreCase {
  const char* name;
  const char* device;
  std::vector<std::string> lines;
  Words words;
};

class HexStoreTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(HexStoreTest, PlacesBytesByCoreFamily) {
  const StoreCase& c = GetParam();
  HexFixture f(c.device);
  ASSERT_TRUE(f.loaded);
  EXPECT_TRUE(f.Read(c.lines));
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front().text;
  for (const auto& [address, value] : c.words) {
    EXPECT_EQ(f.ctx.selected.image.ReadWord(address), value) << std::hex << "address 0x" << address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, HexStoreTest,
    ::testing::Values(
        StoreCase{
            "Core14LowByteFirst", kCore14Device, {":020000000A28CC"}, {{0, 0x280A}, {1, NoData}}},
        StoreCase{"Core14OddByteAlone", kCore14Device, {Record(0, 1, {0xAB})}, {{0, 0xABFF}}},
        StoreCase{"Core14DataEeprom",
                  kCore14Device,
                  {Record(0, 0x4200, {0x55, 0x00, 0x66})},
                  {{0x2100, 0x0055}, {0x2101, 0x0066}}},
        StoreCase{"Core18Configuration",
                  kCore18Device,
                  {":020000040030CA", Record(0, 0, {0x12, 0x34})},
                  {{0x180000, 0x3412}}},
        StoreCase{"Core18DataOneBytePerWord",
                  kCore18Device,
                  {":0200000400F00A", Record(0, 5, {0x11, 0x22})},
                  {{0x780005, 0x11}, {0x780006, 0x22}, {0x780004, NoData}}},
        StoreCase{
            "Core30Word", kCore30Device, {Record(0, 0, {0x00, 0x28, 0x04, 0x00})}, {{0, 0x042800}}},
        StoreCase{"Core30FourthByteKept",
                  kCore30Device,
                  {Record(0, 4, {0x01, 0x02, 0x03, 0x7F})},
                  {{1, 0x7F030201}}},
        StoreCase{"Core30UpperBlock",
                  kCore30Device,
                  {ExtendedAddress(0x0001), Record(0, 0x0010, {0xAA, 0xBB, 0xCC, 0x00})},
                  {{0x4004, 0xCCBBAA}}},
        StoreCase{"DataAfterEndRecordIsLoaded",
                  kCore14Device,
                  {":00000001FF", Record(0, 2, {0x01, 0x02})},
                  {{1, 0x0201}}},
        StoreCase{"StartAddressRecordsIgnored",
                  kCore14Device,
                  {Record(3, 0, {0, 0, 0x12, 0x34}), Record(5, 0, {0, 0, 0x12, 0x34}),
                   Record(0, 0, {0x01, 0x02})},
                  {{0, 0x0201}}},
        StoreCase{"LowerCaseDigitsAndTrailingText",
                  kCore14Device,
                  {":020000000a28cc   ; first word", ":02000200ff3fbe\t"},
                  {{0, 0x280A}, {1, 0x3FFF}}},
        StoreCase{"CommentAndBlankLinesIgnored",
                  kCore14Device,
                  {"; built by hand", "", "  :020000000A28CC", ":020000000B28CB"},
                  {{0, 0x280B}}}),
    CaseName<StoreCase>);

struct QuestionCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<bool> answers;
  std::vector<std::string> questions;
  bool result;
  Words words;
};

class HexQuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(HexQuestionTest, AsksAndFollowsTheAnswer) {
  const QuestionCase& c = GetParam();
  HexFixture f(kCore14Device);
  f.host.answers.assign(c.answers.begin(), c.answers.end());
  EXPECT_EQ(f.Read(c.lines), c.result);
  EXPECT_EQ(f.host.Texts(MessageKind::Question), c.questions);
  EXPECT_TRUE(f.host.Texts(MessageKind::Error).empty());
  for (const auto& [address, value] : c.words) {
    EXPECT_EQ(f.ctx.selected.image.ReadWord(address), value) << std::hex << "address 0x" << address;
  }
}

const std::string kDuplicate = "Duplicate address at 00000000.\nContinue anyway?";
const std::string kUnknown = "Unknown record type.\nContinue anyway?";

INSTANTIATE_TEST_SUITE_P(
    Questions, HexQuestionTest,
    ::testing::Values(QuestionCase{"DuplicateYesOverwrites",
                                   {":020000000A28CC", ":020000000B28CB"},
                                   {true},
                                   {kDuplicate},
                                   true,
                                   {{0, 0x280B}}},
                      QuestionCase{"DuplicateNoStops",
                                   {":020000000A28CC", ":020000000B28CB", ":02000200FF3FBE"},
                                   {false},
                                   {kDuplicate},
                                   false,
                                   {{0, 0x280A}, {1, NoData}}},
                      QuestionCase{"ChecksumErrorAtAddressAfterData",
                                   {":020004000A28CA"},
                                   {true},
                                   {"File checksum error at 00000006.\nContinue anyway?"},
                                   true,
                                   {{2, 0x280A}}},
                      QuestionCase{"ChecksumErrorNoStops",
                                   {":020000000A28CD", ":02000200FF3FBE"},
                                   {false},
                                   {"File checksum error at 00000002.\nContinue anyway?"},
                                   false,
                                   {{0, 0x280A}, {1, NoData}}},
                      QuestionCase{"ChecksumOfExtendedAddress",
                                   {":020000040001F0"},
                                   {true},
                                   {"File checksum error at 00010000.\nContinue anyway?"},
                                   true,
                                   {}},
                      QuestionCase{"SegmentRecordYesIgnoresIt",
                                   {":020000021000EC", ":020000000A28CC"},
                                   {true},
                                   {kUnknown},
                                   true,
                                   {{0, 0x280A}}},
                      QuestionCase{"UnknownTypeNoStops",
                                   {":0100000744B4", ":020000000A28CC"},
                                   {false},
                                   {kUnknown},
                                   false,
                                   {{0, NoData}}},
                      QuestionCase{"BadAddressAskedPerByte",
                                   {ExtendedAddress(0x0040), Record(0, 0, {0x01, 0x02}),
                                    ":020000040000FA", ":020000000A28CC"},
                                   {true, true},
                                   {"Bad address at 00400000.\nContinue anyway?",
                                    "Bad address at 00400001.\nContinue anyway?"},
                                   true,
                                   {{0, 0x280A}}},
                      QuestionCase{"BadAddressNoStops",
                                   {ExtendedAddress(0x0040), Record(0, 0, {0x01})},
                                   {false},
                                   {"Bad address at 00400000.\nContinue anyway?"},
                                   false,
                                   {}},
                      QuestionCase{"AddressPastFourGigabytes",
                                   {ExtendedAddress(0xFFFF), Record(0, 0xFFFF, {0x01, 0x02})},
                                   {true, true},
                                   {"Bad address at FFFFFFFF.\nContinue anyway?",
                                    "Bad address at 100000000.\nContinue anyway?"},
                                   true,
                                   {}}),
    CaseName<QuestionCase>);

TEST(HexReader, EmptyFileClearsTheImage) {
  HexFixture f(kCore14Device);
  f.ctx.selected.image.WriteWord(0x10, 0x1234);
  EXPECT_TRUE(f.Read({}));
  for (int32_t slot : f.ctx.selected.image.Slots()) ASSERT_EQ(slot, NoData);
  EXPECT_EQ(f.host.memoryCaption, "Korvia - Memory");
  EXPECT_TRUE(f.host.messages.empty());
}

struct LineEndCase {
  const char* name;
  std::string start;  // before the first line
  std::string end;    // after every line
};

class HexLineEndTest : public ::testing::TestWithParam<LineEndCase> {};

// Files from other systems and editors: every record is loaded whatever ends the lines.
TEST_P(HexLineEndTest, EveryRecordLoads) {
  const LineEndCase& c = GetParam();
  HexFixture f(kCore14Device);
  std::string text = c.start;
  for (const std::string& line :
       {std::string(":020000000A28CC"), std::string("; comment"), std::string(""),
        std::string(":02000200FF3FBE"), std::string(":00000001FF"), Record(0, 0x4200, {0x55})}) {
    text += line + c.end;
  }
  EXPECT_TRUE(ReadHexFile(f.ctx, f.dir.Write("ends.hex", text).string()));
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front().text;
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x280A);
  EXPECT_EQ(f.ctx.selected.image.ReadWord(1), 0x3FFF);
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0x2100), 0x55);
}

INSTANTIATE_TEST_SUITE_P(Files, HexLineEndTest,
                         ::testing::Values(LineEndCase{"Lf", "", "\n"},
                                           LineEndCase{"CrLf", "", "\r\n"},
                                           LineEndCase{"Cr", "", "\r"},
                                           LineEndCase{"LfCr", "", "\n\r"},
                                           LineEndCase{"MarkCrLf", "\xEF\xBB\xBF", "\r\n"},
                                           LineEndCase{"MarkCr", "\xEF\xBB\xBF", "\r"}),
                         CaseName<LineEndCase>);

TEST(HexReader, UnreadableInputCannotBeOpened) {
  HexFixture f(kCore14Device);
  const std::string fifo = f.Path("fifo.hex");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Endless or blocking input is refused before anything is read.
  for (const std::string& path :
       {f.Path("absent.hex"), f.dir.Path().string(), fifo, std::string("/dev/zero")}) {
    f.host.messages.clear();
    f.ctx.selected.image.WriteWord(0, 1);
    EXPECT_FALSE(ReadHexFile(f.ctx, path));
    EXPECT_EQ(f.host.Texts(MessageKind::Error),
              std::vector<std::string>{"Unable to open file " + path + "."});
    EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 1) << "a file that was not read leaves the image";
  }
}

TEST(HexReader, ReadErrorIsReported) {
  HexFixture f(kCore14Device);
  EXPECT_FALSE(ReadHexFile(f.ctx, "/proc/self/mem"));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to read file /proc/self/mem."});
}

TEST(HexReader, LineLimitCountsEveryLine) {
  HexFixture f(kCore14Device);
  std::vector<std::string> lines(kMaxHexLines, "; padding");
  lines.back() = ":020000000A28CC";
  EXPECT_TRUE(f.Read(lines));
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x280A);

  lines.push_back("; one line too many");
  EXPECT_FALSE(f.Read(lines));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"File too long or invalid."});
}

struct MalformedCase {
  const char* name;
  std::string text;   // the whole file
  std::string error;  // with %s for the path; empty: reads without a message
  bool result;
};

class HexMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(HexMalformedTest, EndsWithAClearMessage) {
  const MalformedCase& c = GetParam();
  HexFixture f(kCore14Device);
  const std::string path = f.dir.Write("bad.hex", c.text).string();
  EXPECT_EQ(ReadHexFile(f.ctx, path), c.result);
  std::vector<std::string> expected;
  if (!c.error.empty()) {
    std::string text = c.error;
    text.replace(text.find("%s"), 2, path);
    expected.push_back(text);
  }
  EXPECT_EQ(f.host.Texts(MessageKind::Error), expected);
  EXPECT_TRUE(f.host.Texts(MessageKind::Question).empty());
}

const std::string kLongRecord = Record(0, 0, std::vector<uint8_t>(125, 0x11));  // 261 characters

INSTANTIATE_TEST_SUITE_P(
    Files, HexMalformedTest,
    ::testing::Values(
        MalformedCase{"RecordOverLineLimit", ":020000000A28CC\n" + kLongRecord + "\n",
                      "Line 2 too long in file %s.", false},
        MalformedCase{"LongRecordWithoutLineEnd", kLongRecord, "Line 1 too long in file %s.",
                      false},
        MalformedCase{"LongCommentIgnored", ";" + std::string(400, 'x') + "\n:020000000A28CC\n", "",
                      true},
        MalformedCase{"CommentLongerThanTheReadBuffer",
                      ";" + std::string(40000, 'x') + "\r\n:020000000A28CC\r\n", "", true},
        MalformedCase{"RecordLongerThanTheReadBuffer", ":" + std::string(40000, '0') + "\r\n",
                      "Line 1 too long in file %s.", false},
        MalformedCase{"EndlessLineAfterARecord",
                      ":020000000A28CC\n" + std::string(kMaxPhysicalLineBytes, ' '),
                      "Line 2 too long in file %s.", false},
        MalformedCase{"BlanksAfterWholeRecordMayRunOn",
                      ":020000000A28CC" + std::string(300, ' ') + "\n", "", true},
        MalformedCase{"TruncatedData", ":0400000001\n", "Invalid record at line 1 in file %s.",
                      false},
        MalformedCase{"MissingChecksum", ":020000000A28\n", "Invalid record at line 1 in file %s.",
                      false},
        MalformedCase{"ColonOnly", "\n:\n", "Invalid record at line 2 in file %s.", false},
        MalformedCase{"NonHexDigit", ":02000000GA28CC\n", "Invalid record at line 1 in file %s.",
                      false},
        MalformedCase{"SignInsteadOfDigit", ":0-0000000A28CC\n",
                      "Invalid record at line 1 in file %s.", false},
        MalformedCase{"BlankInsideRecord", ":0200 00000A28CC\n",
                      "Invalid record at line 1 in file %s.", false},
        MalformedCase{"ShortExtendedAddress", ":0200000400\n",
                      "Invalid record at line 1 in file %s.", false},
        MalformedCase{"BinaryFile",
                      std::string("\x7f"
                                  "ELF\x02\x01\x01\0\0\0\n:\xff\xfe\0\x01",
                                  16),
                      "Invalid record at line 2 in file %s.", false},
        MalformedCase{"NulBytesOnly", std::string(5000, '\0'), "", true}),
    CaseName<MalformedCase>);

TEST(HexReader, ProcessorLineLoadsTheDeviceItNames) {
  HexFixture f(kCore14Device);
  f.AddDevice("WIDE", kCore30Device);
  f.ctx.options.SaveDeviceID = true;
  // Bytes after the line are placed by the newly loaded 24-bit core.
  EXPECT_TRUE(f.Read({";PROCESSOR=WIDE", Record(0, 0, {0x00, 0x28, 0x04, 0x00})}));
  EXPECT_EQ(f.ctx.selected.deviceBoxText, "WIDE");
  EXPECT_EQ(f.ctx.selected.device.CoreType, 30);
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x042800);
}

TEST(HexReader, ProcessorLineIgnoredWithoutTheOption) {
  HexFixture f(kCore14Device);
  f.AddDevice("WIDE", kCore30Device);
  EXPECT_TRUE(f.Read({";Processor=WIDE", ":020000000A28CC"}));
  EXPECT_EQ(f.ctx.selected.deviceBoxText, "TESTDEV");
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x280A);
}

TEST(HexReader, ProcessorLineNamingAMissingDeviceFails) {
  HexFixture f(kCore14Device);
  f.ctx.options.SaveDeviceID = true;
  EXPECT_FALSE(f.Read({";Processor=NOSUCH", ":020000000A28CC"}));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to open device file " + f.dir.Dir() + "NOSUCH.qdf."});
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), NoData);
}

TEST(HexReader, OverlongProcessorLineIsNotCut) {
  HexFixture f(kCore14Device);
  f.ctx.options.SaveDeviceID = true;
  const std::string path =
      f.dir.Write("long.hex", ";Processor=" + std::string(300, 'P') + "\n").string();
  EXPECT_FALSE(ReadHexFile(f.ctx, path));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Line 1 too long in file " + path + "."});
  EXPECT_EQ(f.ctx.selected.deviceBoxText, "TESTDEV");
}

}  // namespace
}  // namespace korvia::testing
