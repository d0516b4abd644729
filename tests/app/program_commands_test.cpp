#include "app/program_commands.h"

#include <gtest/gtest.h>

#include "app/file_commands.h"

#include "tests/app/fakes.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using Calls = std::vector<std::string>;

class ProgramCommandTest : public ::testing::Test {
 protected:
  ProgramCommandTest() {
    ctx.links = &links;
    ctx.engine = &engine;
    ctx.programmer.AutoPort = false;
    ctx.programmer.PortValue = 8;
    engine.options = &ctx.options;
    // A device with a region and an image a file filled; the tests of either alone set them.
    ctx.selected.device.RegionCount = 1;
    ctx.selected.imageFilled = true;
  }
  testing::ScriptedHost host;
  AppContext ctx{host};
  testing::FakeLinks links{ctx};
  testing::FakeEngine engine;
};

TEST_F(ProgramCommandTest, DefaultsEraseThenProgramAndVerifyTheConfigurationLast) {
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls,
            (Calls{"begin", "erase", "program[code,data,uid]", "verify[code,data,uid,calib]",
                   "program[config]", "verify[config]", "end", "run"}));
  EXPECT_EQ(host.Texts(MessageKind::Info), Calls{"Program/Verify complete."});
  EXPECT_EQ(ctx.counts.tries, 1);
  EXPECT_EQ(ctx.counts.successes, 1);
  EXPECT_EQ(ctx.options, ProgramOptions{});  // the ten selections are back
}

TEST_F(ProgramCommandTest, VerifyErrorInPassOneLeavesTheConfigurationUnprogrammed) {
  ctx.options.ProgramCalibration = true;
  const ProgramOptions before = ctx.options;
  engine.fail = {"verify#1"};
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls, (Calls{"begin", "erase", "program[code,data,uid,calib]",
                                 "verify[code,data,uid,calib]", "end"}));
  EXPECT_EQ(ctx.options, before);
  EXPECT_EQ(ctx.counts.tries, 1);
  EXPECT_EQ(ctx.counts.successes, 0);
  EXPECT_TRUE(host.Texts(MessageKind::Info).empty());
}

TEST_F(ProgramCommandTest, WithoutVerifyOnePassProgramsEverything) {
  ctx.options.VerifyAfterProgramming = false;
  ctx.options.EraseBeforeProgramming = false;
  ctx.options.GoAfterProgramming = false;
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls, (Calls{"begin", "program[code,data,uid,config]", "end"}));
  EXPECT_EQ(host.Texts(MessageKind::Info), Calls{"Programming complete."});
}

TEST_F(ProgramCommandTest, FailedEraseLeavesAtOnce) {
  engine.fail = {"erase"};
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls, (Calls{"begin", "erase", "end"}));
  EXPECT_EQ(ctx.counts.tries, 0);
}

TEST_F(ProgramCommandTest, BlankCheckRunsAfterTheEraseAndAsksAboutANonBlankPart) {
  ctx.options.BlankCheck = true;
  ctx.options.VerifyAfterProgramming = false;
  engine.fail = {"blank"};
  host.answers = {false};
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_EQ(engine.calls, (Calls{"begin", "erase", "blank", "end"}));
  EXPECT_EQ(host.Texts(MessageKind::Question), Calls{"Device not blank.\nProgram anyway?"});
  EXPECT_EQ(ctx.counts.tries, 0);  // No counts no try

  engine.calls.clear();
  host.answers = {true};
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(ctx.counts.tries, 1);
  EXPECT_EQ(engine.calls[3], "program[code,data,uid,config]");
}

TEST_F(ProgramCommandTest, ContinuousModeOffersAnotherPartAfterFailureToo) {
  ctx.run.ContinuousMode = true;
  ctx.options.GoAfterProgramming = false;
  engine.fail = {"verify#1"};
  host.answers = {true, false};  // another after the failure; then stop
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(host.Texts(MessageKind::Question), (Calls{"Program another?", "Program another?"}));
  EXPECT_EQ(ctx.counts.tries, 2);
  EXPECT_EQ(ctx.counts.successes, 1);
}

TEST_F(ProgramCommandTest, ExitAfterProgramClosesTheMainWindowOnSuccessOnly) {
  ctx.run.ExitAfterProgram = true;
  engine.fail = {"program"};
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_FALSE(host.mainWindowClosed);
  engine.fail.clear();
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_TRUE(host.mainWindowClosed);
}

TEST_F(ProgramCommandTest, DisabledCompletionBeepsInstead) {
  ctx.options.DisableCompletion = true;
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_TRUE(host.Texts(MessageKind::Info).empty());
  EXPECT_EQ(host.sounds, std::vector<MessageKind>{MessageKind::Info});
}

TEST_F(ProgramCommandTest, RereadWithoutAFileAsksAndCancelTouchesNothing) {
  ctx.options.RereadFile = true;
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_TRUE(links.calls.empty());
}

TEST_F(ProgramCommandTest, RereadOpensTheChosenFileAndZeroesTheCounters) {
  testing::TempDir dir;
  dir.Write("DEV.qdf", "Region=CODE\nSize=16\nMask=0x3FFF\n");
  ctx.ProgramDirectory = dir.Dir();
  ctx.selected.deviceBoxText = "DEV";
  const std::string file = dir.Write("a.hex", ":020000000A28CC\n:00000001FF\n").string();
  ctx.counts = {7, 7};
  ctx.options.RereadFile = true;
  host.openNames = {file};
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_EQ(ctx.files.currentFile, file);
  EXPECT_EQ(ctx.selected.image.ReadWord(0), 0x280A);
  EXPECT_EQ(ctx.counts.tries, 1);  // zeroed by the reread, then one try
}

TEST_F(ProgramCommandTest, FailedBracketDoesNothing) {
  links.openWorks = false;
  EXPECT_FALSE(ProgramCommand(ctx));
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(ProgramCommandTest, SingleOperationCommands) {
  const struct {
    bool (*command)(AppContext&);
    Calls calls;
    const char* completion;
  } cases[] = {
      {VerifyCommand, {"begin", "verify[code,data,uid,calib,config]", "end"}, "Verify complete."},
      {BlankCheckCommand, {"begin", "blank!", "end"}, "This device is blank."},
      {EraseCommand, {"begin", "erase!", "end"}, "Erase Complete."},
      {GoCommand, {"begin", "run", "end"}, nullptr},
      {ResetTargetCommand, {"begin", "end"}, nullptr},
      {GetTargetInfoCommand, {"begin", "info", "end"}, nullptr},
      {FiveVoltsCommand, {"begin", "end"}, "\tVdd ON.\nPress OK to turn Vdd OFF."},
  };
  for (const auto& c : cases) {
    engine.calls.clear();
    host.messages.clear();
    EXPECT_TRUE(c.command(ctx));
    EXPECT_EQ(engine.calls, c.calls);
    const Calls info = host.Texts(MessageKind::Info);
    EXPECT_EQ(info, c.completion ? Calls{c.completion} : Calls{});
    EXPECT_TRUE(host.windowsEnabled);
  }
}

TEST_F(ProgramCommandTest, FailedVerifyShowsNoCompletion) {
  engine.fail = {"verify"};
  EXPECT_FALSE(VerifyCommand(ctx));
  EXPECT_TRUE(host.Texts(MessageKind::Info).empty());
}

TEST_F(ProgramCommandTest, ReadStartsFromAnEmptyImageAndBeeps) {
  ctx.selected.image.WriteWord(5, 0x1234);
  ctx.files.currentFile = "old.hex";
  EXPECT_TRUE(ReadCommand(ctx));
  EXPECT_EQ(ctx.selected.image.ReadWord(5), NoData);
  EXPECT_EQ(ctx.files.currentFile, "");
  EXPECT_EQ(engine.calls, (Calls{"begin", "read", "end"}));
  EXPECT_EQ(host.sounds, std::vector<MessageKind>{MessageKind::Info});
}

// A file that holds no data record (text, stray bytes, nothing) reads as an empty image; Program
// asks before writing it, and touches nothing on a No.
TEST_F(ProgramCommandTest, AnImageNoFileFilledIsProgrammedOnlyAfterAYes) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string content;
    bool answer;
    bool programmed;
  } cases[] = {
      {"records", ":020000000A28CC\n:00000001FF\n", false, true},
      {"text", "a note, not a HEX file\n", false, false},
      {"bytes", std::string("\x01\xFE\x00\x80", 4), false, false},
      {"empty", "", false, false},
      {"empty, Yes", "", true, true},
  };
  for (const auto& c : cases) {
    engine.calls.clear();
    host.messages.clear();
    host.answers = {c.answer};
    ASSERT_TRUE(OpenHexFile(ctx, dir.Write("f.hex", c.content).string())) << c.name;
    EXPECT_EQ(ProgramCommand(ctx), c.programmed) << c.name;
    EXPECT_EQ(!engine.calls.empty(), c.programmed) << c.name;
    const bool asked = host.Texts(MessageKind::Question) == Calls{kEmptyImageQuestion};
    EXPECT_EQ(asked, std::string(c.name) != "records") << c.name;
  }
  // File New empties the image as well; the command line's --allow-empty programs it unasked.
  FileNew(ctx);
  host.messages.clear();
  ctx.run.AllowEmptyImage = true;
  EXPECT_TRUE(ProgramCommand(ctx));
  EXPECT_TRUE(host.Texts(MessageKind::Question).empty());
}

TEST_F(ProgramCommandTest, ADeviceWithoutRegionsIsRefusedBeforeThePort) {
  ctx.selected.device.RegionCount = 0;
  ctx.ProgramDirectory = "/lib/";
  ctx.selected.deviceBoxText = "EMPTY";
  for (auto* command :
       {ProgramCommand, VerifyCommand, ReadCommand, BlankCheckCommand, EraseCommand}) {
    host.messages.clear();
    EXPECT_FALSE(command(ctx));
    EXPECT_EQ(host.Texts(MessageKind::Error),
              Calls{"No Region specified in device file /lib/EMPTY.qdf."});
  }
  EXPECT_TRUE(links.calls.empty());
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(ctx.failure.kind, FailureKind::Device);
  // The commands that need no region still reach the target.
  EXPECT_TRUE(GetTargetInfoCommand(ctx));
}

}  // namespace
}  // namespace korvia
