#include "engine/protocol/serial_wait.h"

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "engine/protocol/connection_timer.h"
#include "tests/link/link_fakes.h"

namespace korvia::testing {
namespace {

class SerialWaitTest : public ::testing::Test {
 protected:
  SerialWaitTest() : serial_(host_), ctx_(host_) {
    ctx_.serial = &serial_;
    ctx_.programmer.PortValue = 9;  // COM2
    serial_.ports[1].open = true;
  }
  FakeSerialPort& Port() { return serial_.ports[1]; }

  ScriptedHost host_;
  FakeSerialIo serial_;
  AppContext ctx_;
};

TEST_F(SerialWaitTest, TheTimerFlagIsSetByTheFirstTickAndClearedOnlyByARestart) {
  ConnectionTimer& timer = ctx_.Timer1;
  EXPECT_FALSE(timer.TimedOut());  // never started
  timer.Restart(100);
  host_.now = 99;
  EXPECT_FALSE(timer.TimedOut());
  EXPECT_EQ(timer.RemainingMs(), 1);
  host_.now = 100;
  EXPECT_TRUE(timer.TimedOut());
  host_.now = 150;
  timer.Disable();
  EXPECT_TRUE(timer.TimedOut());  // a tick that came before disabling still counts
  timer.Restart(50);
  EXPECT_FALSE(timer.TimedOut());
  timer.Disable();
  host_.now = 1000;
  EXPECT_FALSE(timer.TimedOut());  // a disabled timer does not tick
  timer.Restart(0);
  EXPECT_TRUE(timer.TimedOut());
}

TEST_F(SerialWaitTest, AByteEndsTheWaitAsSoonAsItArrives) {
  Port().Arrive(40, 0x5A);
  ctx_.Timer1.Restart(2000);
  EXPECT_EQ(WaitForSerialByte(ctx_), 0x5A);
  EXPECT_EQ(host_.now, 40);
}

TEST_F(SerialWaitTest, NothingArrivingTimesOutBlockingInShortSlices) {
  ctx_.Timer1.Restart(2000);
  EXPECT_EQ(WaitForSerialByte(ctx_), -1);
  EXPECT_GE(host_.now, 2000);
  EXPECT_LE(host_.now, 2000 + kWaitSliceMs);
  // Every pass blocked on the port, never longer than a slice, and events ran between.
  EXPECT_LE(serial_.longestWait, kWaitSliceMs);
  EXPECT_EQ(serial_.waits, host_.processed - 1);
  EXPECT_LE(serial_.getcCalls, 2000 / kWaitSliceMs + 2);
  EXPECT_GE(host_.processed, 2000 / (kWaitSliceMs + 1));
}

TEST_F(SerialWaitTest, WaitingForOneByteDropsTheOthers) {
  for (uint8_t byte : {'a', 'b', 'n', 'c'}) Port().Arrive(10, byte);
  ctx_.Timer1.Restart(100);
  EXPECT_TRUE(WaitForSerialByteValue(ctx_, 'n'));
  EXPECT_EQ(serial_.SioGetc(1), 'c');
  ctx_.Timer1.Restart(100);
  EXPECT_FALSE(WaitForSerialByteValue(ctx_, 'n'));
}

TEST_F(SerialWaitTest, WaitingForTheTimerIsNotCutShortByArrivingBytes) {
  for (int t = 0; t < 300; t += 2) Port().Arrive(t, 'z');
  ctx_.Timer1.Restart(200);
  WaitForTimer(ctx_);
  EXPECT_GE(host_.now, 200);
  EXPECT_EQ(serial_.waits, 0);
  EXPECT_GT(serial_.pauses, 0);
  EXPECT_LE(serial_.longestWait, kWaitSliceMs);
}

TEST_F(SerialWaitTest, AClosedPortTimesOutWithoutSpinning) {
  serial_.ports[1].open = false;
  ctx_.Timer1.Restart(50);
  EXPECT_EQ(WaitForSerialByte(ctx_), -1);
  EXPECT_LE(serial_.getcCalls, 50 / kWaitSliceMs + 2);
}

}  // namespace
}  // namespace korvia::testing
