#include "device/line_reader.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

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
  EXPECT_EQ(reader.LineCount(), 4);
}

TEST(LineReader, MissingFileAndDirectoryAreNotOpen) {
  testing::TempDir dir;
  EXPECT_FALSE(LineReader((dir.Path() / "none").string(), 10).IsOpen());
  EXPECT_FALSE(LineReader(dir.Path().string(), 10).IsOpen());
}

}  // namespace
}  // namespace korvia
