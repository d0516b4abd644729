#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/file_commands.h"
#include "app/startup.h"
#include "device/hex_file.h"
#include "tests/support/hex_test_support.h"

namespace korvia::testing {
namespace {

namespace fs = std::filesystem;

// Also records what the configuration and memory windows are told, in order.
class FileMenuHost : public ScriptedHost {
 public:
  void ConfigurationChanged() override { calls.push_back("decode"); }
  void ConfigWordsChanged() override { calls.push_back("encode"); }
  void ImageChanged() override { calls.push_back("redisplay"); }
  void RecentFilesChanged() override { ++recentChanges; }
  void AcceptFileDrops() override { dropsAccepted = true; }
  std::vector<std::string> calls;
  int recentChanges = 0;
  bool dropsAccepted = false;
};

const std::string kProgram = ":020000000A28CC\r\n:00000001FF\r\n";

struct FileMenuFixture {
  FileMenuFixture() {
    dir.Write("TESTDEV.qdf", kCore14Device);
    ctx.ProgramDirectory = dir.Dir();
    ctx.selected.deviceBoxText = "TESTDEV";
    OpenDeviceFile(ctx, false);
    host.messages.clear();
    host.counterResets = 0;
  }
  std::string HexFile(const std::string& name, const std::string& text = kProgram) {
    fs::create_directories((dir.Path() / name).parent_path());
    return dir.Write(name, text).string();
  }
  std::vector<std::string> Recent() const {
    return {ctx.files.recentFiles.begin(), ctx.files.recentFiles.end()};
  }

  TempDir dir;
  FileMenuHost host;
  AppContext ctx{host};
};

TEST(MainWindowTitle, ShowsTheLast25Characters) {
  const std::string p25 = "/home/user/projects/a.hex";  // 25 characters
  ASSERT_EQ(p25.size(), 25u);
  EXPECT_EQ(MainWindowTitle("Korvia", ""), "Korvia");
  EXPECT_EQ(MainWindowTitle("Korvia", p25), "Korvia - " + p25);
  EXPECT_EQ(MainWindowTitle("Korvia", "/" + p25), "Korvia - ..." + p25);
  EXPECT_EQ(MainWindowTitle("Korvia", "/very/long/prefix/" + p25), "Korvia - ..." + p25);
}

TEST(WithHexExtension, AddsOnlyWhenTheFileNameHasNone) {
  EXPECT_EQ(WithHexExtension("/a/b"), "/a/b.hex");
  EXPECT_EQ(WithHexExtension("/dir.d/name"), "/dir.d/name.hex");
  EXPECT_EQ(WithHexExtension("name"), "name.hex");
  EXPECT_EQ(WithHexExtension("/a/b.HEX"), "/a/b.HEX");
  EXPECT_EQ(WithHexExtension("/a/b.obj"), "/a/b.obj");
}

TEST(OpenHexFile, MakesTheFileCurrentAndRefreshesTheWindows) {
  FileMenuFixture f;
  const std::string path = f.HexFile("prog.d/blink.hex");
  ASSERT_TRUE(OpenHexFile(f.ctx, f.dir.Dir() + "prog.d/blink"));
  EXPECT_EQ(f.ctx.files.currentFile, path);
  EXPECT_EQ(f.ctx.files.openDialogFile, path);
  EXPECT_EQ(f.host.mainTitle, "Korvia - ..." + path.substr(path.size() - 25));
  EXPECT_EQ(f.host.memoryCaption, "Korvia - " + path);
  EXPECT_EQ(f.Recent(), (std::vector<std::string>{path, "", "", ""}));
  EXPECT_TRUE(RecentSeparatorVisible(f.ctx));
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x280A);
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"decode", "encode", "redisplay"}));

  f.host.calls.clear();
  f.ctx.options.UpdateConfiguration = false;
  ASSERT_TRUE(OpenHexFile(f.ctx, path));
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"encode", "redisplay"}));
}

TEST(OpenHexFile, NameLengthLimitIs250) {
  FileMenuFixture f;
  // Pad a folder name so that the whole path has exactly 250 characters.
  const std::string base = f.dir.Dir();
  const std::string folder(250 - base.size() - std::string("/x.hex").size(), 'd');
  const std::string path250 = f.HexFile(folder + "/x.hex");
  ASSERT_EQ(path250.size(), 250u);
  EXPECT_TRUE(OpenHexFile(f.ctx, path250));

  f.host.messages.clear();
  f.host.mainTitle = "unchanged";
  const std::string path251 = f.HexFile(folder + "/xy.hex");
  EXPECT_FALSE(OpenHexFile(f.ctx, path251));
  EXPECT_EQ(f.host.Texts(MessageKind::Error), std::vector<std::string>{"File name too long."});
  EXPECT_EQ(f.ctx.files.currentFile, path250) << "a refused name changes nothing";
  EXPECT_EQ(f.host.mainTitle, "unchanged");
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x280A);
}

TEST(OpenHexFile, UnreadableFileLeavesTheStateOfNew) {
  FileMenuFixture f;
  const std::string good = f.HexFile("good.hex");
  ASSERT_TRUE(OpenHexFile(f.ctx, good));
  f.host.counterResets = 0;
  const std::string bad = f.HexFile("bad.hex", ":020000000A28CC\r\n:ZZ\r\n");
  EXPECT_FALSE(OpenHexFile(f.ctx, bad));
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Invalid record at line 2 in file " + bad + "."});
  EXPECT_EQ(f.ctx.files.currentFile, "");
  EXPECT_EQ(f.ctx.files.openDialogFile, good);
  EXPECT_EQ(f.host.mainTitle, "Korvia");
  EXPECT_EQ(f.host.memoryCaption, "Korvia - Memory");
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), NoData);
  EXPECT_EQ(f.host.counterResets, 1);
  EXPECT_EQ(f.Recent(), (std::vector<std::string>{good, "", "", ""}));
}

// Each step opens one file (by letter) and shows the recent list after it.
TEST(RecentFiles, OpenedFileMovesToTheTop) {
  FileMenuFixture f;
  std::map<char, std::string> paths;
  for (char c : std::string("ABCDE")) paths[c] = f.HexFile(std::string(1, c) + ".hex");
  const struct {
    char open;
    const char* after;
  } steps[] = {
      {'A', "A"},    {'B', "BA"},   {'C', "CBA"},
      {'D', "DCBA"}, {'B', "BDCA"},  // entry 3 goes to the top: 3, 1, 2, 4
      {'D', "DBCA"},                 // entry 2
      {'D', "DBCA"},                 // entry 1: no change
      {'E', "EDBC"},                 // a fifth file pushes the oldest out
      {'C', "CEDB"},                 // entry 4
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(OpenHexFile(f.ctx, paths[step.open]));
    std::vector<std::string> expected(4);
    for (std::size_t i = 0; step.after[i] != '\0'; ++i) expected[i] = paths[step.after[i]];
    EXPECT_EQ(f.Recent(), expected) << "after opening " << step.open;
  }
  EXPECT_EQ(f.host.recentChanges, 8);
}

TEST(RecentFiles, EntryOpensItsFileAndZeroesTheCounters) {
  FileMenuFixture f;
  const std::string a = f.HexFile("a.hex");
  const std::string b = f.HexFile("b.hex");
  OpenHexFile(f.ctx, a);
  OpenHexFile(f.ctx, b);
  f.host.counterResets = 0;
  EXPECT_TRUE(FileOpenRecent(f.ctx, 1));
  EXPECT_EQ(f.Recent(), (std::vector<std::string>{a, b, "", ""}));
  EXPECT_EQ(f.ctx.files.currentFile, a);
  EXPECT_EQ(f.host.counterResets, 1);
  EXPECT_FALSE(FileOpenRecent(f.ctx, 3)) << "hidden entry";
}

TEST(FileCommands, NewKeepsTheOpenDialogName) {
  FileMenuFixture f;
  const std::string path = f.HexFile("a.hex");
  ASSERT_TRUE(OpenHexFile(f.ctx, path));
  f.host.calls.clear();
  FileNew(f.ctx);
  EXPECT_EQ(f.ctx.files.currentFile, "");
  EXPECT_EQ(f.ctx.files.openDialogFile, path);
  EXPECT_EQ(f.host.mainTitle, "Korvia");
  EXPECT_EQ(f.host.memoryCaption, "Korvia - Memory");
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), NoData);
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"decode", "encode", "redisplay"}));
  EXPECT_EQ(f.host.counterResets, 1);
  EXPECT_EQ(f.Recent()[0], path);
}

TEST(FileCommands, OpenAsksForAName) {
  FileMenuFixture f;
  const std::string path = f.HexFile("a.hex");
  EXPECT_FALSE(FileOpen(f.ctx)) << "cancelled";
  EXPECT_EQ(f.host.counterResets, 0);
  f.host.openNames = {path};
  EXPECT_TRUE(FileOpen(f.ctx));
  EXPECT_EQ(f.ctx.files.currentFile, path);
  EXPECT_EQ(f.host.counterResets, 1);
}

TEST(FileCommands, SaveAfterNewAsksForAName) {
  FileMenuFixture f;
  f.ctx.selected.image.WriteWord(0, 0x2800);
  EXPECT_FALSE(FileSave(f.ctx));  // the dialog is cancelled
  EXPECT_EQ(f.host.saveTitles, std::vector<std::string>{"Save As"});

  const std::string path = f.dir.Dir() + "saved";
  f.host.saveNames = {path};
  EXPECT_TRUE(FileSave(f.ctx));
  EXPECT_EQ(f.ctx.files.currentFile, path + ".hex");
  EXPECT_EQ(f.ctx.files.openDialogFile, path + ".hex");
  EXPECT_EQ(f.host.mainTitle, MainWindowTitle("Korvia", path + ".hex"));
  EXPECT_EQ(f.host.memoryCaption, "Korvia - " + path + ".hex");
  EXPECT_NE(ReadText(path + ".hex").find(":020000000028D6"), std::string::npos);
  EXPECT_EQ(f.Recent(), std::vector<std::string>(4)) << "saving does not touch the recent list";
}

TEST(FileCommands, SaveForRamblerThenSaveWritesAPlainFileToTheSameName) {
  FileMenuFixture f;
  f.ctx.selected.image.WriteWord(0, 0x2800);
  const std::string path = f.dir.Dir() + "r.hex";
  f.host.saveNames = {path};
  ASSERT_TRUE(FileSaveAs(f.ctx, true));
  EXPECT_EQ(f.host.saveTitles, std::vector<std::string>{"Save For Rambler As"});
  EXPECT_EQ(ReadText(path).substr(0, 1), ";");

  ASSERT_TRUE(FileSave(f.ctx));
  EXPECT_EQ(ReadText(path), ":020000040000FA\r\n:020000000028D6\r\n:00000001FF\r\n");
  EXPECT_TRUE(f.host.Texts(MessageKind::Question).empty());
}

TEST(FileCommands, FailedSaveAsKeepsTheCurrentFile) {
  FileMenuFixture f;
  const std::string current = f.HexFile("current.hex");
  ASSERT_TRUE(OpenHexFile(f.ctx, current));
  const std::string existing = f.HexFile("existing.hex", "keep");
  f.host.mainTitle = "before";

  f.host.saveNames = {existing, f.dir.Dir() + std::string(251, 'n'), f.dir.Dir() + "no/dir/x"};
  f.host.answers = {false};
  EXPECT_FALSE(FileSaveAs(f.ctx, false));  // overwrite refused
  EXPECT_FALSE(FileSaveAs(f.ctx, false));  // name too long
  EXPECT_FALSE(FileSaveAs(f.ctx, false));  // cannot be created
  EXPECT_EQ(f.host.Texts(MessageKind::Question),
            std::vector<std::string>{"File already exists. Overwrite?"});
  EXPECT_EQ(f.host.Texts(MessageKind::Error),
            (std::vector<std::string>{"File name too long.",
                                      "Unable to open file " + f.dir.Dir() + "no/dir/x.hex."}));
  EXPECT_EQ(ReadText(existing), "keep");
  EXPECT_EQ(f.ctx.files.currentFile, current);
  EXPECT_EQ(f.host.mainTitle, "before");
}

struct DropCase {
  const char* name;
  std::vector<std::string> files;  // relative to the fixture folder
  bool opened;
};

class DroppedFilesTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedFilesTest, OnlyAFirstHexFileOpens) {
  FileMenuFixture f;
  std::vector<std::string> paths;
  for (const std::string& file : GetParam().files) paths.push_back(f.HexFile(file));
  EXPECT_EQ(FileDropped(f.ctx, paths), GetParam().opened);
  EXPECT_EQ(f.ctx.files.currentFile, GetParam().opened ? paths.front() : "");
  EXPECT_EQ(f.host.counterResets, GetParam().opened ? 1 : 0);
  EXPECT_TRUE(f.host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Drops, DroppedFilesTest,
                         ::testing::Values(DropCase{"HexThenText", {"a.hex", "b.txt"}, true},
                                           DropCase{"TextThenHex", {"b.txt", "a.hex"}, false},
                                           DropCase{"UpperCase", {"A.HEX"}, true},
                                           DropCase{"MixedCase", {"a.Hex"}, true},
                                           DropCase{"LongerExtension", {"a.hexx"}, false},
                                           DropCase{"Nothing", {}, false}),
                         CaseName<DropCase>);

TEST(Startup, OpensTheCommandLineFileAfterNew) {
  FileMenuFixture f;
  // Relative: the command line takes a word that starts with '/' for an option.
  const std::string path = fs::relative(f.HexFile("start.hex")).string();
  const std::vector<std::string> words = {"-dTESTDEV", path};
  ASSERT_TRUE(RunStartup(f.ctx, f.dir.Dir() + "korvia", words));
  EXPECT_EQ(f.ctx.files.currentFile, path);
  EXPECT_EQ(f.ctx.selected.image.ReadWord(0), 0x280A);
  EXPECT_EQ(f.host.mainTitle, MainWindowTitle("Korvia", path));
  EXPECT_TRUE(f.host.dropsAccepted);

  FileMenuFixture g;
  ASSERT_TRUE(RunStartup(g.ctx, g.dir.Dir() + "korvia", std::vector<std::string>{"-dTESTDEV"}));
  EXPECT_EQ(g.ctx.files.currentFile, "");
  EXPECT_EQ(g.host.mainTitle, "Korvia");
  // The saved configuration words are restored (decoded and encoded), then File New.
  EXPECT_EQ(g.host.calls,
            (std::vector<std::string>{"decode", "encode", "decode", "encode", "redisplay"}));
}

}  // namespace
}  // namespace korvia::testing
