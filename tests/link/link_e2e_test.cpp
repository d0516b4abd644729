// The links end to end: korvia-cli detect-port and the core's waits and retry window over real
// pseudo-terminals, with korvia-sim answering on one of them.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_context.h"
#include "app/operation_bracket.h"
#include "engine/protocol/connection_retry.h"
#include "engine/protocol/serial_wait.h"
#include "link/port_library.h"
#include "link/serial_bytes.h"
#include "link/sio.h"
#include "tests/sim/sim_fixtures.h"
#include "tests/sim/sim_process.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

// Makes `programDir` a program directory whose port-I/O library is the simulated one.
void WithSimulatedPortLibrary(const TempDir& programDir) {
  std::filesystem::copy_file(BinDir() + "/libkorvia-portio-sim.so",
                             programDir.Path() / KORVIA_PORTIO_FILE_NAME);
}

class LinkEndToEnd : public ::testing::Test {
 protected:
  LinkEndToEnd() {
    env_.IsolateSerialPorts();
    device_ = dir_.Write("MID.qdf", kMidrangeDevice).string();
  }
  ProcessResult DetectPort(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{BinPath("korvia-cli"), "detect-port"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(args);
  }

  ScopedEnv env_;
  TempDir dir_;
  std::string device_;
};

TEST_F(LinkEndToEnd, DetectPortFindsTheSimulatorBehindTwoSilentPorts) {
  PtyPair com1;
  PtyPair com2;
  SimProcess sim({"--device", device_});
  ASSERT_TRUE(sim.Started());
  env_.Set("KORVIA_COM1", com1.Path());
  env_.Set("KORVIA_COM2", com2.Path());
  env_.Set("KORVIA_COM3", sim.Path());

  const ProcessResult result = DetectPort();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "COM3\n");
  EXPECT_EQ(com1.Receive(), "*");
  EXPECT_EQ(com2.Receive(), "*");

  const ProcessResult serialOnly = DetectPort({"--serial-only"});
  EXPECT_EQ(serialOnly.out, "COM3\n");
  EXPECT_EQ(serialOnly.err, "");
}

TEST_F(LinkEndToEnd, DetectPortWithOnlySilentPortsFindsNoProgrammer) {
  PtyPair com1;
  PtyPair com2;
  env_.Set("KORVIA_COM1", com1.Path());
  env_.Set("KORVIA_COM5", com2.Path());
  // Both are programmer failures; the message tells them apart.
  const ProcessResult result = DetectPort({"--serial-only"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Programmer not found.\n\n");

  // Ports that cannot be opened. Not the closed terminals' paths: a test running beside this one
  // may be given the same terminal numbers again.
  TempDir gone;
  env_.Set("KORVIA_COM1", (gone.Path() / "ttyGone1").string());
  env_.Set("KORVIA_COM5", (gone.Path() / "ttyGone5").string());
  const ProcessResult none = DetectPort({"--serial-only"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(none.err, "Error: Unable to access any ports.\n\n");
}

TEST_F(LinkEndToEnd, DetectPortFindsAParallelProgrammerThroughTheLibrary) {
  const TempDir programDir;
  WithSimulatedPortLibrary(programDir);
  env_.Set("KORVIA_SIMPORT_PORTS", "1,3");
  env_.Set("KORVIA_SIMPORT_PROGRAMMER", "3");
  const ProcessResult result = DetectPort({"--device-dir", programDir.Dir()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "LPT3\n");
}

TEST_F(LinkEndToEnd, AParallelPortHeldByAnotherProgramIsBusy) {
  const TempDir programDir;
  WithSimulatedPortLibrary(programDir);
  env_.Set("KORVIA_SIMPORT_PORTS", "1,2");
  env_.Set("KORVIA_SIMPORT_BUSY", "2");
  ScriptedHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = programDir.Dir();
  DlPortIoLibrary library;
  PortLink link(ctx, library);
  ctx.links = &link;
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 2;  // LPT2
  EXPECT_FALSE(CheckProgrammerPort(ctx, true));
  EXPECT_EQ(host.Texts(MessageKind::Error),
            std::vector<std::string>{"Programmer port LPT2 is busy: another program is using it."});
  ctx.programmer.PortValue = 1;
  EXPECT_TRUE(CheckProgrammerPort(ctx, true));
  link.CloseLink();
  link.CloseDriver();
}

// The core's serial logic on the real library: a context with the COM3 link open.
class SerialSession : public LinkEndToEnd {
 protected:
  SerialSession() : ctx_(host_), link_(ctx_, library_) {
    ctx_.serial = &serial_;
    ctx_.links = &link_;
  }
  ~SerialSession() override { link_.CloseLink(); }
  bool Open(const std::string& path) {
    env_.Set("KORVIA_COM3", path);
    ctx_.programmer.PortValue = 10;
    return link_.OpenLink();
  }
  std::vector<int> Exchange(std::vector<uint8_t> command, int replies) {
    std::vector<int> got;
    if (!PutSerialBytes(ctx_, command)) return got;
    for (int i = 0; i < replies; ++i) {
      ctx_.Timer1.Restart(2000);
      got.push_back(WaitForSerialByte(ctx_));
    }
    return got;
  }

  ClockHost host_;
  SioSerialIo serial_;
  DlPortIoLibrary library_;
  AppContext ctx_;
  PortLink link_;
};

TEST_F(SerialSession, TheRetryWindowReconnectsToAProgrammerThatAnswersLate) {
  SimProcess sim({"--device", device_, "--silent-for", "400"});
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(Open(sim.Path()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link_.SerialProgrammerPresent());  // 100 ms, no answer yet
  EXPECT_TRUE(RetryConnection(ctx_));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400 + 200));
  EXPECT_EQ(host_.sounds, std::vector<MessageKind>{MessageKind::Error});

  ClearSerialInput(ctx_);
  EXPECT_EQ(Exchange({'a', 0x00, 0x00, 0xFF}, 1), std::vector<int>{0});
  EXPECT_EQ(Exchange({'r', 0x02}, 2), (std::vector<int>{0x58, 240}));
}

TEST_F(SerialSession, APortThatHangsUpMidTransferTimesOutInsteadOfHanging) {
  SimProcess sim({"--device", device_, "--hangup-after", "3"});
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(Open(sim.Path()));
  EXPECT_EQ(Exchange({'*'}, 1), std::vector<int>{'n'});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange({'a', 0x00}, 1), std::vector<int>{-1});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_FALSE(PutSerialByte(ctx_, 'x'));
  EXPECT_EQ(GetSerialByte(ctx_), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), EIO);
}

}  // namespace
}  // namespace korvia::testing
