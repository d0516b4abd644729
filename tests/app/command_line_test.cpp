#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

struct Parsed {
  testing::ScriptedHost host;
  AppContext ctx{host};
  bool ok = false;
  explicit Parsed(std::vector<std::string> words) { ok = ParseCommandLine(ctx, words); }
};

TEST(CommandLine, PortOption) {
  const struct {
    std::vector<std::string> words;
    bool autoPort;
    int port;
  } cases[] = {
      {{"-a"}, true, 0},        {{"/A"}, true, 0},
      {{"-a9"}, false, 9},      {{"-aX"}, false, 0},
      {{"-A64"}, false, 64},    {{"-a12junk"}, false, 12},
      {{"-a9", "-a"}, true, 0}, {{"-a99999999999999"}, false, 1'000'000'000},
  };
  for (const auto& c : cases) {
    Parsed p(c.words);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.ctx.programmer.AutoPort, c.autoPort) << c.words.front();
    EXPECT_EQ(p.ctx.programmer.PortValue, c.port) << c.words.front();
  }
}

TEST(CommandLine, QuietLevel) {
  const struct {
    const char* word;
    int level;
  } cases[] = {{"-q", 1}, {"-q3", 3}, {"-qx", 1}, {"/Q12", 12}, {"-q0", 0}};
  for (const auto& c : cases) EXPECT_EQ(Parsed({c.word}).ctx.run.QuietLevel, c.level) << c.word;
}

TEST(CommandLine, FlagsDeviceAndFiles) {
  Parsed p({"-n", "-c", "/s", "-X", "-i", "-dPIC18F452", "-b", "-e", "-v", "-rwhatever",
            "first.hex", "second.hex"});
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.ctx.run.BatchMode);
  EXPECT_TRUE(p.ctx.run.ContinuousMode);
  EXPECT_TRUE(p.ctx.run.SerialOnly);
  EXPECT_TRUE(p.ctx.run.ExitAfterProgram);
  EXPECT_TRUE(p.ctx.programmer.InvertPortValue);
  EXPECT_EQ(p.ctx.selected.deviceBoxText, "PIC18F452");
  EXPECT_EQ(p.ctx.run.startupFile, "second.hex");
  EXPECT_TRUE(p.host.messages.empty());
}

TEST(CommandLine, ProgramOptionSelectsOrPrograms) {
  Parsed select({"-pPIC16F877A"});
  EXPECT_EQ(select.ctx.selected.deviceBoxText, "PIC16F877A");
  EXPECT_FALSE(select.ctx.run.ProgramAfterStartup);
  Parsed program({"-p"});
  EXPECT_TRUE(program.ctx.run.ProgramAfterStartup);
}

TEST(CommandLine, AbsolutePathsAreFilesNotOptions) {
  Parsed p({"/home/user/firmware.hex", "/dev/null", "/Q2"});
  EXPECT_EQ(p.ctx.run.startupFile, "/dev/null");  // the last file wins
  EXPECT_EQ(p.ctx.run.QuietLevel, 2);
  EXPECT_TRUE(p.host.messages.empty());
  Parsed q({"/tmp/a.hex"});
  EXPECT_EQ(q.ctx.run.startupFile, "/tmp/a.hex");
}

TEST(CommandLine, InvalidOptionIsReportedAndParsingGoesOn) {
  Parsed p({"-z", "-", "-c"});
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.ctx.run.ContinuousMode);
  EXPECT_EQ(p.host.Texts(MessageKind::Error),
            (std::vector<std::string>{"Invalid option.", "Invalid option."}));
}

TEST(CommandLine, WordOverTwoHundredFiftyCharactersIsFatal) {
  Parsed accepted({std::string(250, 'f')});
  EXPECT_TRUE(accepted.ok);
  EXPECT_EQ(accepted.ctx.run.exitCode, 0);

  Parsed refused({"-c", std::string(251, 'f'), "-n"});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.ctx.run.exitCode, 1);
  EXPECT_TRUE(refused.ctx.run.SkipSettingsSave);
  EXPECT_TRUE(refused.ctx.run.ContinuousMode);
  EXPECT_FALSE(refused.ctx.run.BatchMode);  // words after the fatal one are not looked at
  EXPECT_EQ(refused.host.Texts(MessageKind::Error),
            std::vector<std::string>{"Command line parameter too long."});
}

}  // namespace
}  // namespace korvia
