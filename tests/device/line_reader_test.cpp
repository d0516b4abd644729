#include "device/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

std::vector<std::string> ReadAll(LineReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

TEST(LineReader, SplitsLinesAndCutsLongOnes) {
  testing::TempDir dir;
  const auto file = dir.Write("t.txt", "one\r\ntwo\n" + std::string(10, 'x') + "\nlast");
  LineReader reader(file.string(), 5);
  ASSERT_TRUE(reader.IsOpen());
  std::string line;
  bool cut = true;
  ASSERT_TRUE(reader.Next(line, &cut));
  EXPECT_EQ(line, "one");
  EXPECT_FALSE(cut);
  ASSERT_TRUE(reader.Next(line, &cut));
  EXPECT_EQ(line, "two");
  ASSERT_TRUE(reader.Next(line, &cut));
  EXPECT_EQ(line, "xxxxx");
  EXPECT_TRUE(cut);
  ASSERT_TRUE(reader.Next(line, &cut));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.Next(line));
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.LineCount(), 4);
}

struct EndsCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class LineEndsTest : public ::testing::TestWithParam<EndsCase> {};

TEST_P(LineEndsTest, EveryLineEndAndALeadingMark) {
  testing::TempDir dir;
  LineReader reader(dir.Write("t.txt", GetParam().text).string(), 20000);
  EXPECT_EQ(ReadAll(reader), GetParam().lines);
  EXPECT_FALSE(reader.Failed());
}

const std::string kBom = "\xEF\xBB\xBF";
// A line that fills the read buffer but for one byte, so the pair after it is split by a refill.
const std::string kFill(16383, 'f');

INSTANTIATE_TEST_SUITE_P(
    Texts, LineEndsTest,
    ::testing::Values(
        EndsCase{"Lf", "a\nb\n", {"a", "b"}}, EndsCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        EndsCase{"Cr", "a\rb\rc", {"a", "b", "c"}}, EndsCase{"LfCr", "a\n\rb\n\r", {"a", "b"}},
        EndsCase{"EmptyLinesKeptWithPairs", "a\r\n\r\nb\n\r\n\rc", {"a", "", "b", "", "c"}},
        EndsCase{"EmptyLinesKeptWithSingles", "a\r\rb\n\nc", {"a", "", "b", "", "c"}},
        EndsCase{"MarkBeforeFirstLine", kBom + ":00\r\n", {":00"}}, EndsCase{"MarkOnly", kBom, {}},
        EndsCase{"MarkLaterIsText", "a\n" + kBom + "b", {"a", kBom + "b"}},
        EndsCase{"CrLfSplitByRefill", kFill + "\r\nb", {kFill, "b"}},
        EndsCase{"LfCrSplitByRefill", kFill + "\n\rb", {kFill, "b"}},
        EndsCase{"CrAtRefillThenText", kFill + "\rb", {kFill, "b"}},
        EndsCase{"CrAtEndOfFile", kFill + "\r", {kFill}}),
    [](const ::testing::TestParamInfo<EndsCase>& c) { return std::string(c.param.name); });

TEST(LineReader, EndlessLineStopsTheRead) {
  testing::TempDir dir;
  const std::string justShort(kMaxPhysicalLineBytes - 1, 'x');
  LineReader fits(dir.Write("fits.txt", "a\n" + justShort + "\nb").string(), 10);
  EXPECT_EQ(ReadAll(fits), (std::vector<std::string>{"a", justShort.substr(0, 10), "b"}));
  EXPECT_FALSE(fits.Failed());

  LineReader endless(
      dir.Write("endless.txt", "a\n" + std::string(kMaxPhysicalLineBytes, '\0') + "\nb").string(),
      10);
  EXPECT_EQ(ReadAll(endless), std::vector<std::string>{"a"});
  EXPECT_EQ(endless.Stopped(), LineReader::Stop::LineTooLong);
  std::string line;
  EXPECT_FALSE(endless.Next(line)) << "a stopped read stays stopped";
}

TEST(LineReader, ReadErrorIsNotAnEndOfFile) {
  // A regular file whose first read fails (the process's own memory at address 0).
  LineReader reader("/proc/self/mem", 10);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_TRUE(ReadAll(reader).empty());
  EXPECT_EQ(reader.Stopped(), LineReader::Stop::ReadError);
}

TEST(LineReader, OnlyRegularFilesOpenAndNothingBlocks) {
  testing::TempDir dir;
  const std::string fifo = (dir.Path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer would block a plain open for ever.
  for (const std::string& path : {(dir.Path() / "none").string(), dir.Path().string(), fifo,
                                  std::string("/dev/zero"), std::string("/dev/null")}) {
    EXPECT_FALSE(LineReader(path, 10).IsOpen()) << path;
  }
  LineReader plain(dir.Write("plain.txt", "x").string(), 10);
  EXPECT_TRUE(plain.IsOpen());
  EXPECT_EQ(ReadAll(plain), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace korvia
