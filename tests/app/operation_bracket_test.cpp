#include "app/operation_bracket.h"

#include <gtest/gtest.h>

#include "tests/app/fakes.h"
#include "tests/support/scripted_host.h"

namespace korvia {
namespace {

using Calls = std::vector<std::string>;

class BracketTest : public ::testing::Test {
 protected:
  BracketTest() {
    ctx.links = &links;
    ctx.engine = &engine;
  }
  testing::ScriptedHost host;
  AppContext ctx{host};
  testing::FakeLinks links{ctx};
  testing::FakeEngine engine;
};

TEST_F(BracketTest, NoPortSelectedIsReportedOnlyWithAutoOffAndWhenAsked) {
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 3;  // not in the encoding: None
  EXPECT_FALSE(CheckProgrammerPort(ctx, false));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(CheckProgrammerPort(ctx, true));
  EXPECT_EQ(host.Texts(MessageKind::Error), Calls{"No programmer port selected."});
  EXPECT_TRUE(links.calls.empty());
}

TEST_F(BracketTest, AutoDetectsOnlyWhileNoPortIsChosen) {
  links.detectedPort = 10;
  EXPECT_TRUE(CheckProgrammerPort(ctx, true));
  EXPECT_TRUE(CheckProgrammerPort(ctx, true));
  EXPECT_EQ(links.calls, (Calls{"detect loud", "open 10", "open 10"}));

  links.calls.clear();
  ctx.programmer.PortValue = 0;
  links.detectedPort = 0;
  EXPECT_FALSE(CheckProgrammerPort(ctx, false));
  EXPECT_EQ(links.calls, Calls{"detect quiet"});
  EXPECT_TRUE(host.messages.empty());  // with Auto on, None is not reported here
}

TEST_F(BracketTest, AutoPrefersAnAttachedUsbProgrammer) {
  ctx.programmer.UsbLinkCount = 1;
  EXPECT_TRUE(CheckProgrammerPort(ctx, true));
  EXPECT_EQ(ctx.programmer.PortValue, 64);
  EXPECT_TRUE(links.calls.empty());  // neither probed nor opened
}

TEST_F(BracketTest, PortThatWillNotOpenIsInvalid) {
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 8;
  links.openWorks = false;
  EXPECT_FALSE(CheckProgrammerPort(ctx, false));
  EXPECT_EQ(host.Texts(MessageKind::Error), Calls{"Invalid programmer port selected."});
}

TEST_F(BracketTest, BeginKeepsWindowsDisabledOnlyOnSuccess) {
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 9;
  EXPECT_TRUE(BeginOperation(ctx));
  EXPECT_FALSE(host.windowsEnabled);
  EndOperation(ctx);
  EXPECT_TRUE(host.windowsEnabled);
  EXPECT_EQ(links.calls, (Calls{"open 9", "close"}));
  EXPECT_EQ(engine.calls, (Calls{"begin", "end"}));

  links.calls.clear();
  engine.calls.clear();
  engine.beginWorks = false;
  EXPECT_FALSE(BeginOperation(ctx));
  EXPECT_TRUE(host.windowsEnabled);
  EXPECT_EQ(links.calls, (Calls{"open 9", "close"}));
}

TEST_F(BracketTest, EndSkipsTheEngineForAUsbProgrammerThatWentAway) {
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 65;
  ctx.programmer.UsbLinkCount = 1;  // only USB1 is left
  host.windowsEnabled = false;
  EndOperation(ctx);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_TRUE(links.calls.empty());
  EXPECT_TRUE(host.windowsEnabled);

  ctx.programmer.PortValue = 64;
  EndOperation(ctx);
  EXPECT_EQ(engine.calls, Calls{"end"});
  EXPECT_TRUE(links.calls.empty());  // USB links stay attached
}

}  // namespace
}  // namespace korvia
