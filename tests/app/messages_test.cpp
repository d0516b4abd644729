#include "app/messages.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

using testing::ScriptedHost;

TEST(Messages, EachFunctionSoundsThenShowsItsBox) {
  ScriptedHost host;
  AppContext ctx(host);
  host.answers = {true, false};
  ShowInfo(ctx, "info");
  ShowError(ctx, "error");
  EXPECT_TRUE(AskYesNo(ctx, "yes?"));
  EXPECT_FALSE(AskYesNo(ctx, "no?"));
  EXPECT_FALSE(AskYesNo(ctx, "unanswered?"));
  InfoBeep(ctx);
  ErrorBeep(ctx);
  QuestionBeep(ctx);
  using K = MessageKind;
  EXPECT_EQ(host.sounds, (std::vector<K>{K::Info, K::Error, K::Question, K::Question, K::Question,
                                         K::Info, K::Error, K::Question}));
  EXPECT_EQ(host.messages.size(), 5u);
  EXPECT_EQ(host.messages[1], (testing::ShownMessage{K::Error, "error"}));
}

TEST(Messages, BatchModeWithQuietLevelTwoSilencesEverything) {
  const struct {
    bool batch;
    int quiet;
    bool unattended;
    bool silent;
  } cases[] = {
      {false, 0, false, false}, {true, 1, false, false}, {false, 2, false, false},
      {true, 2, false, true},   {true, 5, false, true},  {false, 0, true, true},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    AppContext ctx(host);
    ctx.run.BatchMode = c.batch;
    ctx.run.QuietLevel = c.quiet;
    ctx.run.UnattendedRun = c.unattended;
    host.answers = {true};
    const bool answer = AskYesNo(ctx, "question");
    ShowError(ctx, "error");
    InfoBeep(ctx);
    EXPECT_EQ(host.messages.empty(), c.silent);
    EXPECT_EQ(host.sounds.empty(), c.silent);
    EXPECT_EQ(answer, !c.silent);  // a silenced question answers No
    EXPECT_EQ(host.suppressed.size(), c.silent ? 2u : 0u);
  }
}

TEST(Messages, FormatFillsPrintfFields) {
  EXPECT_EQ(Format("Unable to open file %s.", "a.hex"), "Unable to open file a.hex.");
  EXPECT_EQ(Format("%s programming error at %04lX.", "Code", 0x1AL),
            "Code programming error at 001A.");
  EXPECT_EQ(Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

}  // namespace
}  // namespace korvia
