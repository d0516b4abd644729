#include "engine/protocol/connection_retry.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "tests/link/link_fakes.h"

namespace korvia::testing {
namespace {

// A host whose connection window records its life and can press Cancel at a set time.
class RetryHost : public ScriptedHost {
 public:
  void ShowConnectWindow(const std::string& caption, std::function<void()> onCancel) override {
    ++shown;
    lastCaption = caption;
    cancel_ = std::move(onCancel);
    windowOpen = true;
  }
  void CloseConnectWindow() override {
    ++closed;
    windowOpen = false;
  }
  void ProcessMessages() override {
    ScriptedHost::ProcessMessages();
    if (windowOpen && cancelAt >= 0 && now >= cancelAt && cancel_) {
      cancel_();
      cancelAt = -1;
    }
  }

  int shown = 0;
  int closed = 0;
  bool windowOpen = false;
  std::string lastCaption;
  int64_t cancelAt = -1;

 private:
  std::function<void()> cancel_;
};

class RetryTest : public ::testing::Test {
 protected:
  RetryTest() : serial_(host_), ctx_(host_) {
    host_.tickPerProcess = 0;
    ctx_.serial = &serial_;
    ctx_.programmer.PortValue = 8;
    serial_.ports[0].open = true;
  }
  FakeSerialPort& Port() { return serial_.ports[0]; }
  std::size_t Attentions() const {
    std::size_t count = 0;
    for (uint8_t byte : serial_.ports.at(0).written) count += byte == '*';
    return count;
  }

  RetryHost host_;
  FakeSerialIo serial_;
  AppContext ctx_;
};

TEST_F(RetryTest, CallsEvery50MsUntilTheProgrammerAnswersThenWaitsForQuiet) {
  // Back from a short unplugging: answers attention bytes sent from 120 ms on.
  Port().peer = [](FakeSerialPort& port, uint8_t byte, int64_t now) {
    if (byte == '*' && now >= 120) port.Arrive(now + 2, 'n');
  };
  EXPECT_TRUE(RetryConnection(ctx_));
  EXPECT_EQ(Attentions(), 4u);      // at 0, 50, 100 and 150 ms
  EXPECT_EQ(host_.now, 200 + 200);  // the answer is taken at 200 ms, then one quiet period
  EXPECT_EQ(host_.shown, 1);
  EXPECT_EQ(host_.closed, 1);
  EXPECT_EQ(host_.lastCaption, "Korvia - Connect");
  EXPECT_EQ(host_.sounds, std::vector<MessageKind>{MessageKind::Error});
}

TEST_F(RetryTest, AStaleAnswerEndsTheRetryBeforeAnyAttentionByte) {
  Port().Arrive(0, 'n');
  EXPECT_TRUE(RetryConnection(ctx_));
  EXPECT_EQ(Attentions(), 0u);
  EXPECT_EQ(host_.now, 200);
}

TEST_F(RetryTest, CancelTakesEffectAtTheEndOfTheCurrent50MsWait) {
  host_.cancelAt = 120;
  EXPECT_FALSE(RetryConnection(ctx_));
  EXPECT_EQ(host_.now, 150);
  EXPECT_EQ(Attentions(), 3u);
  EXPECT_EQ(host_.closed, 1);
  EXPECT_FALSE(host_.windowOpen);

  // The next retry starts with the flag cleared.
  Port().AnswerAttention(1);
  EXPECT_TRUE(RetryConnection(ctx_));
}

TEST_F(RetryTest, AChatteringLineIsWaitedForTenQuietPeriodsAtMost) {
  Port().AnswerAttention(1);
  for (int t = 0; t < 5000; t += 20) Port().Arrive(t, 'z');
  Port().incoming.emplace_front(0, 'n');
  EXPECT_TRUE(RetryConnection(ctx_));
  EXPECT_EQ(host_.now, 10 * 200);
  EXPECT_EQ(host_.closed, 1);
}

TEST_F(RetryTest, APortThatHasGoneAwayKeepsRetryingUntilCancelled) {
  serial_.ports[0].open = false;
  host_.cancelAt = 400;
  EXPECT_FALSE(RetryConnection(ctx_));
  EXPECT_EQ(host_.now, 400);
}

}  // namespace
}  // namespace korvia::testing
