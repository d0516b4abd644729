// The serial library on real pseudo-terminals: the test holds the master end, the library opens
// the slave as a COM port through the KORVIA_COMn overrides.
#include "link/sio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "link/serial_ports.h"
#include "link/sio_baud.h"
#include "link/sio_window.h"
#include "tests/sim/sim_process.h"
#include "tests/support/temp_dir.h"

namespace korvia::testing {
namespace {

constexpr int kPort = 2;  // COM3

class SioTest : public ::testing::Test {
 protected:
  SioTest() {
    env_.IsolateSerialPorts();
    env_.Set("KORVIA_COM3", pty_.Path());
  }
  ~SioTest() override {
    SioDone(kPort);
    SioBaud(-1, 19200);
    SioParms(-1, kSioParityNone, kSioOneStopBit, 8);
    SioReset(-1, 0, 0);
  }
  termios MasterView() const {
    termios settings{};
    tcgetattr(pty_.Master(), &settings);  // on a master: the slave's settings
    return settings;
  }
  std::string LastErrorText() const {
    char text[128];
    SioWinError(text, sizeof text);
    return text;
  }

  ScopedEnv env_;
  PtyPair pty_;
};

TEST_F(SioTest, EveryFunctionChecksThePortIndexAndThatThePortIsOpen) {
  const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
      {"SioDone", [](int p) { return SioDone(p); }},
      {"SioBaud", [](int p) { return SioBaud(p, 9); }},
      {"SioParms", [](int p) { return SioParms(p, 0, 0, 8); }},
      {"SioFlow", [](int p) { return SioFlow(p, 'N'); }},
      {"SioPutc", [](int p) { return SioPutc(p, 'x'); }},
      {"SioPuts", [](int p) { return SioPuts(p, "ab", 2); }},
      {"SioGetc", [](int p) { return SioGetc(p); }},
      {"SioGets",
       [](int p) {
         char b[4];
         return SioGets(p, b, 4);
       }},
      {"SioUnGetc", [](int p) { return SioUnGetc(p, 'x'); }},
      {"SioRxClear", [](int p) { return SioRxClear(p); }},
      {"SioTxClear", [](int p) { return SioTxClear(p); }},
      {"SioRxQue", [](int p) { return SioRxQue(p); }},
      {"SioTxQue", [](int p) { return SioTxQue(p); }},
      {"SioStatus", [](int p) { return SioStatus(p, 0xFF); }},
      {"SioDTR", [](int p) { return SioDTR(p, 'R'); }},
      {"SioRTS", [](int p) { return SioRTS(p, 'R'); }},
      {"SioCTS", [](int p) { return SioCTS(p); }},
      {"SioDSR", [](int p) { return SioDSR(p); }},
      {"SioRI", [](int p) { return SioRI(p); }},
      {"SioDCD", [](int p) { return SioDCD(p); }},
      {"SioBrkSig", [](int p) { return SioBrkSig(p, 'D'); }},
      {"SioEvent", [](int p) { return SioEvent(p, kSioEventRxChar); }},
      {"SioMessage", [](int p) { return SioMessage(p, nullptr, 0x400, 1); }},
      {"SioRead", [](int p) { return SioRead(p, 0); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(32), kSioBadPort) << name;
    EXPECT_EQ(call(-2), kSioBadPort) << name;
    EXPECT_EQ(call(5), kSioNotOpen) << name;
  }
  EXPECT_EQ(SioReset(32, 256, 256), kSioBadPort);
  EXPECT_EQ(SioDone(-1), kSioBadPort);
  EXPECT_EQ(SioGetc(-1), kSioBadPort);
}

TEST_F(SioTest, ResetOpensRawEightNoneOneAtTheDefaultRate) {
  ASSERT_EQ(SioReset(kPort, 1000, 256), 0);
  const termios settings = MasterView();
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(TtyRate(pty_.Master()), 19200);

  SioControlBlock block;
  ASSERT_TRUE(SioGetControlBlock(kPort, block));
  EXPECT_EQ(block.xonLimit, 128);
  EXPECT_EQ(block.xoffLimit, 128);
  EXPECT_EQ(block.xonChar, 0x11);
  EXPECT_EQ(block.xoffChar, 0x13);
  SioDone(kPort);
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  ASSERT_TRUE(SioGetControlBlock(kPort, block));
  EXPECT_EQ(block.xonLimit, 64);
}

TEST_F(SioTest, BaudTakesACodeOrARateAndTheDefaultIsStoredAsGiven) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  for (const auto& [argument, rate] : std::vector<std::pair<int, int>>{
           {9, 115200}, {0, 110}, {5, 9600}, {10, 10}, {57600, 57600}, {250000, 250000}}) {
    EXPECT_EQ(SioBaud(kPort, argument), 1) << argument;
    EXPECT_EQ(TtyRate(pty_.Master()), rate) << argument;
  }
  EXPECT_EQ(SioBaud(kPort, -5), 0);
  EXPECT_EQ(SioWinError(nullptr, 0), EINVAL);

  SioDone(kPort);
  EXPECT_EQ(SioBaud(-1, 9), 0);
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  EXPECT_EQ(TtyRate(pty_.Master()), 9);
}

TEST_F(SioTest, ParmsAndFlowChangeTheFraming) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  SioControlBlock block;
  // A pseudo-terminal always carries 8 bits without parity; the stop bits and the block show the
  // rest.
  EXPECT_EQ(SioParms(kPort, kSioParityEven, kSioTwoStopBits, 7), 0);
  EXPECT_NE(MasterView().c_cflag & CSTOPB, 0u);
  ASSERT_TRUE(SioGetControlBlock(kPort, block));
  EXPECT_EQ(block.parity, kSioParityEven);
  EXPECT_EQ(block.dataBits, 7);

  // Values the system refuses leave the port as it was and do not spoil later changes.
  EXPECT_EQ(SioParms(kPort, 9, kSioOneStopBit, 8), 0);
  EXPECT_EQ(SioWinError(nullptr, 0), EINVAL);
  ASSERT_TRUE(SioGetControlBlock(kPort, block));
  EXPECT_EQ(block.parity, kSioParityEven);
  EXPECT_NE(MasterView().c_cflag & CSTOPB, 0u);

  EXPECT_EQ(SioFlow(kPort, 'S'), 0);
  EXPECT_EQ(MasterView().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(SioFlow(kPort, 'Q'), 0);  // unchanged
  EXPECT_EQ(MasterView().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(SioFlow(kPort, 'H'), 0);
  const termios settings = MasterView();
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(SioFlow(kPort, 'N'), 0);
  EXPECT_EQ(MasterView().c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(SioBaud(kPort, 9), 1);
}

TEST_F(SioTest, BytesTravelBothWaysAndAnEmptyQueueAnswersAtOnce) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SioGetc(kPort), kSioNoData);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  EXPECT_EQ(SioPutc(kPort, 0x12A), 0);  // the low byte
  EXPECT_EQ(SioPuts(kPort, "\x00\x0D\x0A\xFF", 4), 4);
  EXPECT_EQ(pty_.Receive(), std::string("\x2A\x00\x0D\x0A\xFF", 5));

  pty_.Send(std::string("\x11\x0D\x00q", 4));
  ASSERT_TRUE(SioWaitReadable(kPort, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SioRxQue(kPort), 4);
  EXPECT_EQ(SioGetc(kPort), 0x11);  // XON is data here
  EXPECT_EQ(SioGetc(kPort), 0x0D);
  EXPECT_EQ(SioGetc(kPort), 0x00);
  char rest[8];
  EXPECT_EQ(SioGets(kPort, rest, 8), 1);
  EXPECT_EQ(rest[0], 'q');
  EXPECT_EQ(SioGets(kPort, rest, 8), 0);
  EXPECT_EQ(SioGetc(kPort), kSioNoData);
}

// Read system calls this process has made so far (reading the count costs the same each time).
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_F(SioTest, WhatHasArrivedIsReadInOneCallAndHandedOutByteByByte) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  pty_.Send("hello");
  ASSERT_TRUE(SioWaitReadable(kPort, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const long first = ReadCalls();
  const long before = ReadCalls();
  const long overhead = before - first;
  EXPECT_EQ(SioGetc(kPort), 'h');
  EXPECT_EQ(SioGetc(kPort), 'e');
  EXPECT_EQ(ReadCalls() - before - overhead, 1) << "one read for the whole packet";
  // The bytes held count as queued and as readable, and every byte function sees them.
  EXPECT_EQ(SioRxQue(kPort), 3);
  EXPECT_TRUE(SioWaitReadable(kPort, 0));
  char two[2];
  EXPECT_EQ(SioGets(kPort, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "ll");
  EXPECT_EQ(SioRxClear(kPort), 0);
  EXPECT_EQ(SioRxQue(kPort), 0);
  EXPECT_EQ(SioGetc(kPort), kSioNoData);

  // Bytes that arrived before the line went away are still delivered, then the loss is told.
  pty_.Send("xy");
  ASSERT_TRUE(SioWaitReadable(kPort, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SioGetc(kPort), 'x');
  pty_.Close();
  EXPECT_EQ(SioGetc(kPort), 'y');
  EXPECT_EQ(SioGetc(kPort), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), EIO);
}

TEST_F(SioTest, APushedBackByteComesFirstAndZeroPushesNothing) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  pty_.Send("ab");
  ASSERT_TRUE(SioWaitReadable(kPort, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SioGetc(kPort), 'a');
  EXPECT_EQ(SioUnGetc(kPort, 'a'), 0);
  EXPECT_TRUE(SioWaitReadable(kPort, 0));
  EXPECT_EQ(SioGetc(kPort), 'a');
  EXPECT_EQ(SioUnGetc(kPort, 0), 0);
  EXPECT_EQ(SioGetc(kPort), 'b');
  EXPECT_EQ(SioGetc(kPort), kSioNoData);

  EXPECT_EQ(SioUnGetc(kPort, 'z'), 0);
  char buffer[4];
  EXPECT_EQ(SioGets(kPort, buffer, 4), 1);
  EXPECT_EQ(buffer[0], 'z');
}

TEST_F(SioTest, RxClearDropsTheQueueAndThePushedBackByte) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  pty_.Send("stale bytes");
  ASSERT_TRUE(SioWaitReadable(kPort, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SioUnGetc(kPort, 'x');
  EXPECT_EQ(SioRxClear(kPort), 0);
  EXPECT_EQ(SioGetc(kPort), kSioNoData);
  EXPECT_EQ(SioTxClear(kPort), 0);
}

TEST_F(SioTest, LineCommandsKeepTheirStateBitsAndRejectUnknownLetters) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  EXPECT_EQ(SioDTR(kPort, 'R'), 0);
  SioDTR(kPort, 'S');  // a pseudo-terminal has no modem lines: the bit is kept all the same
  EXPECT_EQ(SioDTR(kPort, 'R'), 1);
  SioRTS(kPort, 'S');
  EXPECT_EQ(SioRTS(kPort, 'R'), 2);
  SioDTR(kPort, 'C');
  EXPECT_EQ(SioDTR(kPort, 'R'), 0);
  EXPECT_EQ(SioRTS(kPort, 'R'), 2);
  EXPECT_EQ(SioDTR(kPort, 'X'), kSioBadCommand);
  EXPECT_EQ(SioRTS(kPort, 's'), kSioBadCommand);
  EXPECT_EQ(SioBrkSig(kPort, 'Z'), kSioBadCommand);
  EXPECT_EQ(SioBrkSig(kPort, 'D'), 0);
  EXPECT_EQ(SioStatus(kPort, 0xFF), 0);
}

TEST_F(SioTest, AMissingOrUnsuitableDeviceGivesTheSystemsErrorAndNoHandleToLeak) {
  env_.Set("KORVIA_COM3", "/dev/korvia-no-such-port");
  EXPECT_EQ(SioReset(kPort, 256, 256), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), ENOENT);
  EXPECT_EQ(LastErrorText(), "No such file or directory");
  EXPECT_EQ(SioDone(kPort), kSioNotOpen);  // nothing was opened

  // An unmapped port (the scan is off) is a missing device too.
  EXPECT_EQ(SioReset(5, 256, 256), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), ENOENT);

  // A file that is not a terminal opens, then fails; the library keeps it until SioDone.
  TempDir dir;
  env_.Set("KORVIA_COM3", dir.Write("not-a-tty", "x").string());
  EXPECT_EQ(SioReset(kPort, 256, 256), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), ENOTTY);
  EXPECT_EQ(SioDone(kPort), 1);

  char small[5];
  SioWinError(small, sizeof small);
  EXPECT_EQ(std::string(small), "Inap");
}

TEST_F(SioTest, APortWithoutPermissionIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  ASSERT_EQ(chmod(pty_.Path().c_str(), 0), 0);
  EXPECT_EQ(SioReset(kPort, 256, 256), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), EACCES);
  EXPECT_EQ(LastErrorText(), "Permission denied");
  chmod(pty_.Path().c_str(), 0620);
}

int Exclusive(int fd) {
  int exclusive = -1;
  ioctl(fd, TIOCGEXCL, &exclusive);
  return exclusive;
}

TEST_F(SioTest, APortTakenByTheLibraryIsNotSharedAndIsFreeAgainAfterDone) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  EXPECT_EQ(Exclusive(pty_.Slave()), 1);
  // Refused even to root, who passes the terminal's exclusive mode: the lock holds for all.
  env_.Set("KORVIA_COM4", pty_.Path());
  EXPECT_EQ(SioReset(3, 256, 256), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), EBUSY);
  EXPECT_EQ(SioDone(3), kSioNotOpen) << "a port held elsewhere is not kept open";
  EXPECT_EQ(Exclusive(pty_.Slave()), 1) << "nor is the holder's exclusive mode taken back";

  EXPECT_EQ(SioDone(kPort), 1);
  EXPECT_EQ(Exclusive(pty_.Slave()), 0);
  EXPECT_EQ(SioReset(3, 256, 256), 0);
  EXPECT_EQ(SioDone(3), 1);
}

TEST_F(SioTest, APortLockedByAnotherProgramIsBusyAndLeftAsItWas) {
  const int other = open(pty_.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const termios before = MasterView();
  EXPECT_EQ(SioReset(kPort, 256, 256), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), EBUSY);
  EXPECT_EQ(LastErrorText(), "Device or resource busy");
  const termios after = MasterView();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "the holder's settings are not touched";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(Exclusive(pty_.Slave()), 0);

  close(other);
  EXPECT_EQ(SioReset(kPort, 256, 256), 0);
  EXPECT_EQ(SioDone(kPort), 1);
}

TEST_F(SioTest, AKilledHolderLeavesThePortFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Takes the port, says so, and waits to be killed.
    const char taken = SioReset(kPort, 256, 256) == 0 ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  EXPECT_EQ(taken, 'y');
  EXPECT_EQ(SioReset(kPort, 256, 256), kSioSystemError) << "held while the child lives";
  EXPECT_EQ(SioWinError(nullptr, 0), EBUSY);

  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(SioReset(kPort, 256, 256), 0) << "the kernel dropped the dead child's lock";
  EXPECT_EQ(SioDone(kPort), 1);
}

TEST_F(SioTest, APortThatVanishesFailsWithoutHangingOrSpinning) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  pty_.Close();
  EXPECT_EQ(SioGetc(kPort), kSioSystemError);
  EXPECT_EQ(SioPutc(kPort, '*'), kSioSystemError);
  EXPECT_EQ(SioWinError(nullptr, 0), EIO);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SioWaitReadable(kPort, 100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(SioDone(kPort), 1);
}

TEST_F(SioTest, TheEventThreadPostsOneMessagePerArming) {
  ASSERT_EQ(SioReset(kPort, 256, 256), 0);
  SioWindow window;
  ASSERT_TRUE(window.Valid());
  ASSERT_EQ(SioMessage(kPort, &window, 0x10401, kSioEventRxChar), 0);
  pty_.Send("x");
  pollfd ready{window.Descriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  const auto message = window.Take();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->message, 0x0401u);  // sixteen bits of it
  EXPECT_EQ(message->wParam, 1);
  EXPECT_EQ(message->lParam, 0);
  pty_.Send("y");
  EXPECT_EQ(poll(&ready, 1, 100), 0);  // not armed again

  // A waiting thread is stopped by a null window and by SioDone.
  SioRxClear(kPort);
  ASSERT_EQ(SioMessage(kPort, &window, 0x400, kSioEventRxChar | kSioEventCts), 0);
  EXPECT_EQ(SioMessage(kPort, nullptr, 0, 0), 1);
  ASSERT_EQ(SioMessage(kPort, &window, 0x400, kSioEventCts), 0);
  EXPECT_EQ(SioDone(kPort), 1);
  EXPECT_FALSE(window.Take().has_value());
}

TEST(SioLibrary, ReportsWhatItIs) {
  EXPECT_EQ(SioInfo('V'), 0x301);
  EXPECT_EQ(SioInfo('3'), 1);
  EXPECT_EQ(SioInfo('I'), 1);
  EXPECT_EQ(SioInfo('?'), 0);
  EXPECT_EQ(SioInfo('x'), -1);
  EXPECT_EQ(SioDebug(42), 0);
  const uint32_t before = SioTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(SioTimer() - before, 30u);
}

}  // namespace
}  // namespace korvia::testing
