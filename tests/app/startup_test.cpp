#include "app/startup.h"

#include <gtest/gtest.h>

#include "tests/app/fakes.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

using Texts = std::vector<std::string>;

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    dir.Write("PIC16F84A.qdf", "CoreType=14\nDeviceID=0x0560\nRegion=CODE\nSize=1024\n");
    dir.Write("PIC16F877A.qdf", "CoreType=14\nDeviceID=0x0E20\nRegion=CODE\nSize=8192\n");
    ctx.links = &links;
  }
  bool Start(std::vector<std::string> words) {
    return RunStartup(ctx, dir.Dir() + "korvia", words);
  }
  testing::TempDir dir;
  testing::ScriptedHost host;
  AppContext ctx{host};
  testing::FakeLinks links{ctx};
};

TEST_F(StartupTest, DefaultStartLoadsTheDefaultDeviceAndShowsTheWindow) {
  ASSERT_TRUE(Start({}));
  EXPECT_FALSE(ctx.run.StartupPending);
  EXPECT_EQ(ctx.ProgramDirectory, dir.Dir());
  EXPECT_EQ(ctx.selected.deviceBoxText, "PIC16F84A");
  EXPECT_EQ(ctx.selected.device.DeviceID, 0x0560);
  EXPECT_EQ(ctx.selected.deviceList, (Texts{"PIC16F84A", "PIC16F877A"}));
  EXPECT_TRUE(host.mainWindowShown);
  EXPECT_EQ(host.lockRequests, Texts{"Korvia440"});
  EXPECT_EQ(host.memoryCaption, "Korvia - Memory");
  // No settings file yet: the defaults are in use, and the notice follows.
  ASSERT_EQ(host.Texts(MessageKind::Info).size(), 2u);
  EXPECT_EQ(host.Texts(MessageKind::Info)[0], "Unable to open Korvia.ini.\nUsing defaults.");
  EXPECT_EQ(
      host.Texts(MessageKind::Info)[1].rfind("    Orvane Programmer Beta Test software\n\n", 0),
      0u);
  EXPECT_EQ(links.calls, Texts{"detect quiet"});
}

TEST_F(StartupTest, SecondInstanceEndsStartupWithExitCodeOne) {
  host.lockAvailable = false;
  EXPECT_FALSE(Start({"-dPIC16F877A"}));
  EXPECT_EQ(host.Texts(MessageKind::Error),
            Texts{"One instance of Orvane Programmer is already running."});
  EXPECT_EQ(ctx.run.exitCode, 1);
  EXPECT_TRUE(ctx.run.SkipSettingsSave);
  EXPECT_TRUE(host.mainWindowClosed);
  EXPECT_FALSE(host.mainWindowShown);
  EXPECT_EQ(ctx.selected.device.DeviceID, 0);  // stopped before loading a device
}

TEST_F(StartupTest, BatchModeOrTheOptionAllowsAnotherInstance) {
  host.lockAvailable = false;
  ASSERT_TRUE(Start({"-n"}));
  EXPECT_TRUE(host.lockRequests.empty());
  EXPECT_FALSE(ctx.run.BatchMode);  // batch mode lasts only through start-up

  testing::ScriptedHost other;
  AppContext second(other);
  second.options.MultipleInstances = true;
  other.lockAvailable = false;
  ASSERT_TRUE(RunStartup(second, dir.Dir() + "korvia", {}));
  EXPECT_TRUE(other.lockRequests.empty());
}

TEST_F(StartupTest, UnattendedRunShowsNoBoxes) {
  ASSERT_TRUE(Start({"-n", "-q2", "-dMISSING"}));
  EXPECT_TRUE(ctx.run.UnattendedRun);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.sounds.empty());
  // The missing settings file, the notice and the missing device.
  ASSERT_EQ(host.suppressed.size(), 3u);
  EXPECT_EQ(host.suppressed[0].text, "Unable to open Korvia.ini.\nUsing defaults.");
  EXPECT_EQ(host.suppressed[2].text, "Unable to open device file " + dir.Dir() + "MISSING.qdf.");
}

TEST_F(StartupTest, TooLongWordEndsStartupBeforeTheLock) {
  EXPECT_FALSE(Start({std::string(251, 'w')}));
  EXPECT_EQ(ctx.run.exitCode, 1);
  EXPECT_TRUE(host.lockRequests.empty());
  EXPECT_TRUE(host.mainWindowClosed);
}

TEST_F(StartupTest, PortSettlesFromTheCommandLine) {
  const struct {
    std::vector<std::string> words;
    int port;
    Texts calls;
  } cases[] = {
      {{"-a9"}, 9, {"open 9", "close"}},
      {{"-a1", "-s"}, 0, {}},  // serial only drops a parallel port
      {{"-a10", "-s"}, 10, {"open 10", "close"}},
      {{"-aX"}, 0, {}},    // None, silently
      {{"-a64"}, 64, {}},  // USB is neither opened nor closed
  };
  for (const auto& c : cases) {
    testing::ScriptedHost h;
    AppContext context(h);
    testing::FakeLinks fake(context);
    context.links = &fake;
    ASSERT_TRUE(RunStartup(context, dir.Dir() + "korvia", c.words));
    EXPECT_EQ(context.programmer.PortValue, c.port) << c.words.front();
    EXPECT_EQ(fake.calls, c.calls) << c.words.front();
    EXPECT_TRUE(h.Texts(MessageKind::Error).empty()) << c.words.front();
  }
}

TEST_F(StartupTest, InvertFlagIsClearedBeforeAnyPortAccess) {
  ASSERT_TRUE(Start({"-i", "-a8"}));
  EXPECT_FALSE(ctx.programmer.InvertPortValue);
}

TEST(ProgramDirectory, IsThePathUpToTheLastSlash) {
  EXPECT_EQ(ProgramDirectoryOf("/opt/korvia/bin/korvia"), "/opt/korvia/bin/");
  EXPECT_EQ(ProgramDirectoryOf("korvia"), "./");
}

// -p never programs in place of a file named for it that could not be read: a window stays
// open for the user who read the message; an unattended run ends with the input exit code.
TEST_F(StartupTest, ProgramAfterStartupStopsAtAFileThatCannotBeRead) {
  const struct {
    std::vector<std::string> words;
    bool windowStays;
    int exitCode;
  } cases[] = {
      {{"-p", "missing.hex"}, true, 0},
      {{"-n", "-q2", "-a8", "-p", "-x", "missing.hex"}, false, 4},
  };
  for (const auto& c : cases) {
    testing::ScriptedHost runHost;
    AppContext run(runHost);
    testing::FakeLinks runLinks(run);
    testing::FakeEngine engine;
    run.links = &runLinks;
    run.engine = &engine;
    runHost.answers = {true, true};  // whoever is asked would program anyway
    std::vector<std::string> words = c.words;
    words.back() = dir.Dir() + words.back();
    EXPECT_EQ(RunStartup(run, dir.Dir() + "korvia", words), c.windowStays);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_TRUE(runHost.Texts(MessageKind::Question).empty());
    EXPECT_EQ(run.run.exitCode, c.exitCode);
    EXPECT_EQ(runHost.mainWindowClosed, !c.windowStays);
  }
}

}  // namespace
}  // namespace korvia
