#include "link/port_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/operation_bracket.h"
#include "tests/link/link_fakes.h"

namespace korvia::testing {
namespace {

using ::testing::ElementsAre;

class PortLinkTest : public ::testing::Test {
 protected:
  PortLinkTest() : serial_(host_), ctx_(host_), link_(ctx_, library_) {
    ctx_.ProgramDirectory = "/opt/korvia/";
    ctx_.serial = &serial_;
    host_.tickPerProcess = 0;
  }
  std::vector<std::string> Errors() const { return host_.Texts(MessageKind::Error); }
  // COM ports 1-8 that open but never answer.
  void SilentComPorts() {
    for (int index = 0; index < 8; ++index) serial_.ports[index];
  }

  ScriptedHost host_;
  FakeSerialIo serial_;
  FakePortIo library_;
  AppContext ctx_;
  PortLink link_;
};

struct LibraryErrorCase {
  uint32_t code;
  const char* systemText;
  const char* message;  // empty: no message
};

class PortLibraryErrorTest : public ::testing::TestWithParam<LibraryErrorCase> {};

TEST_P(PortLibraryErrorTest, ShowsTheTableTextOrTheSystemsOwn) {
  const LibraryErrorCase& c = GetParam();
  ScriptedHost host;
  AppContext ctx(host);
  ReportPortLibraryError(ctx, PortLibraryError{c.code, c.systemText});
  if (std::string(c.message).empty()) {
    EXPECT_TRUE(host.messages.empty());
  } else {
    EXPECT_THAT(host.Texts(MessageKind::Error), ElementsAre(c.message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PortLibraryErrorTest,
    ::testing::Values(
        LibraryErrorCase{0xFFFF0000, "", ""},
        LibraryErrorCase{0xFFFF0001, "", "The selected port does not exist!"},
        LibraryErrorCase{2, "No such file or directory", "The selected port does not exist!"},
        LibraryErrorCase{0xFFFF0006, "", "No Data Available on the COM port!"},
        LibraryErrorCase{0xFFFF0012, "", "Not a valid Stop Bit setting!"},
        LibraryErrorCase{0xFFFF0022, "", "Timer returned due a timeout (2 seconds)!"},
        LibraryErrorCase{0xFFFF0030, "", "OS is Unsupported!"},
        LibraryErrorCase{0xFFFF0031, "", "This command is only for Windows NT/2K/XP!"},
        LibraryErrorCase{1157, "", "Unable to load KORVIA.DLL."},
        LibraryErrorCase{0xFFFF0007, "Unknown error -65529", "Unknown error -65529"},
        LibraryErrorCase{kPortLibraryLoadFailed, "libkorvia-portio.so: invalid ELF header",
                         "libkorvia-portio.so: invalid ELF header"}));

TEST_F(PortLinkTest, ALibraryThatWillNotLoadClosesTheParallelPortsButNotTheSerialOnes) {
  library_.loadError = {kSystemLibraryNotFound, ""};
  serial_.ports[1].AnswerAttention(5);
  EXPECT_TRUE(link_.DetectProgrammerPort(true));
  EXPECT_EQ(ctx_.programmer.PortValue, 9);  // COM2
  EXPECT_EQ(library_.loadedFrom, "/opt/korvia/");
  EXPECT_THAT(Errors(), ElementsAre("Unable to load KORVIA.DLL."));
  EXPECT_TRUE(library_.openedPorts.empty());
}

TEST_F(PortLinkTest, ADriverThatWillNotOpenIsReportedOnce) {
  library_.driverHandle = 0;
  SilentComPorts();
  EXPECT_FALSE(link_.DetectProgrammerPort(true));
  EXPECT_THAT(Errors(), ElementsAre("Unable to access driver.", "Programmer not found.\n"));
  EXPECT_FALSE(link_.DriverOpen());
  EXPECT_TRUE(library_.openedPorts.empty());
}

TEST_F(PortLinkTest, TheDriverStaysOpenUntilClosedAndIsLoadedAgainAfterwards) {
  EXPECT_TRUE(link_.OpenDriver());
  EXPECT_TRUE(link_.OpenDriver());
  EXPECT_EQ(library_.loads, 1);
  EXPECT_EQ(library_.driverOpens, 1);

  ctx_.programmer.PortValue = 10;
  link_.CloseDriver();
  EXPECT_THAT(library_.closedDriverHandles, ElementsAre(0x77u));
  EXPECT_EQ(library_.unloads, 1);
  EXPECT_FALSE(link_.DriverOpen());
  EXPECT_TRUE(link_.OpenDriver());  // a serial port needs no driver
  EXPECT_EQ(library_.loads, 1);

  ctx_.programmer.PortValue = 1;
  EXPECT_TRUE(link_.OpenDriver());
  EXPECT_EQ(library_.loads, 2);
  link_.CloseDriver();
  link_.CloseDriver();
  EXPECT_EQ(library_.closedDriverHandles.size(), 2u);
}

struct PresenceCase {
  DataIn dataIn;
  bool present;
};

class ParallelPresenceTest : public PortLinkTest,
                             public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(ParallelPresenceTest, NeedsStatusBit6ToFollowDataBit0InEitherPolarity) {
  library_.existingPorts = {1};
  library_.programmerPort = 1;
  library_.dataIn = GetParam().dataIn;
  ctx_.programmer.PortValue = 1;
  ASSERT_TRUE(link_.OpenLink());
  library_.writes.clear();
  EXPECT_EQ(link_.ParallelProgrammerPresent(), GetParam().present);
  // Without a programmer the idle pattern is written a second time; the lines already stand at
  // it, so that write never reaches the library.
  EXPECT_EQ(library_.DataWrites(), (std::vector<uint8_t>{0x0A, 0x0B, 0x0A, 0x0B, 0x1F}));
  EXPECT_EQ(serial_.pauses, 1);  // the 10 ms settling wait after the first write
  EXPECT_EQ(host_.now, 10);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParallelPresenceTest,
                         ::testing::Values(PresenceCase{DataIn::FollowsBit0, true},
                                           PresenceCase{DataIn::InvertedBit0, true},
                                           PresenceCase{DataIn::StuckHigh, false},
                                           PresenceCase{DataIn::StuckLow, false},
                                           PresenceCase{DataIn::SettlesLate, false}));

TEST_F(PortLinkTest, TheInvertFlagFlipsDataOutAndDataInOnly) {
  library_.existingPorts = {1};
  ctx_.programmer.PortValue = 1;
  ASSERT_TRUE(link_.OpenLink());
  EXPECT_EQ(library_.DataWrites(), std::vector<uint8_t>{0x1F});

  ctx_.programmer.InvertPortValue = true;
  library_.writes.clear();
  link_.WritePortRegister(kDataRegister, 0x0A);
  link_.WritePortRegister(2, 0x0A);
  EXPECT_THAT(library_.writes, ElementsAre(std::pair<uint16_t, uint8_t>{0, 0x15},
                                           std::pair<uint16_t, uint8_t>{2, 0x0A}));
  EXPECT_EQ(link_.ReadPortRegister(kStatusRegister), 0x87);  // stuck high, flipped
  EXPECT_EQ(link_.ReadPortRegister(kDataRegister), 0x15);
  ctx_.programmer.InvertPortValue = false;
  EXPECT_EQ(link_.ReadPortRegister(kStatusRegister), 0xC7);
}

TEST_F(PortLinkTest, ARepeatedDataValueIsLeftOutUntilThePortIsOpenedAgain) {
  library_.existingPorts = {1};
  ctx_.programmer.PortValue = 1;
  ASSERT_TRUE(link_.OpenLink());
  for (uint8_t value : std::initializer_list<uint8_t>{0x14, 0x14, 0x16, 0x16, 0x14})
    link_.WritePortRegister(kDataRegister, value);
  link_.WritePortRegister(2, 0x04);
  link_.WritePortRegister(2, 0x04);  // other registers always pass
  EXPECT_EQ(library_.DataWrites(), (std::vector<uint8_t>{0x1F, 0x14, 0x16, 0x14}));

  // Closing and opening the port, or the driver, forgets the value: the first write after it
  // always reaches the port, even when it repeats the last one.
  for (auto reopen : {+[](PortLink& link) {
                        link.CloseLink();
                        return link.OpenLink();
                      },
                      +[](PortLink& link) {
                        link.CloseLink();
                        link.CloseDriver();
                        return link.OpenLink();
                      }}) {
    link_.WritePortRegister(kDataRegister, 0x1F);
    library_.writes.clear();
    ASSERT_TRUE(reopen(link_));                    // writes the idle pattern 0x1F
    link_.WritePortRegister(kDataRegister, 0x1F);  // a repeat again
    EXPECT_EQ(library_.DataWrites(), (std::vector<uint8_t>{0x1F}));
  }
  library_.writes.clear();
  ctx_.programmer.InvertPortValue = true;  // the value compared is the one on the lines
  for (uint8_t value : std::initializer_list<uint8_t>{0x1F, 0x00, 0x00})
    link_.WritePortRegister(kDataRegister, value);
  EXPECT_EQ(library_.DataWrites(), (std::vector<uint8_t>{0x00, 0x1F}));
}

TEST_F(PortLinkTest, DetectionTriesLpt1Lpt2Lpt3ThenCom1ToCom8) {
  library_.existingPorts = {1, 2, 4};
  library_.programmerPort = 4;
  EXPECT_TRUE(link_.DetectProgrammerPort(true));
  EXPECT_EQ(ctx_.programmer.PortValue, 4);
  EXPECT_THAT(library_.openedPorts, ElementsAre(1, 2, 4));  // 3 is never a port
  EXPECT_EQ(library_.closes, 3);
  EXPECT_EQ(library_.openPort, 0);
  EXPECT_TRUE(host_.messages.empty());

  // No parallel programmer: on to the serial ports, where COM3 answers.
  library_.programmerPort = 0;
  library_.openedPorts.clear();
  ctx_.programmer.PortValue = 0;
  SilentComPorts();
  serial_.ports[2].AnswerAttention(30);
  EXPECT_TRUE(link_.DetectProgrammerPort(true));
  EXPECT_EQ(ctx_.programmer.PortValue, 10);
  EXPECT_THAT(library_.openedPorts, ElementsAre(1, 2, 4));
  EXPECT_EQ(serial_.ports[0].written, std::vector<uint8_t>{'*'});
  EXPECT_FALSE(serial_.ports[2].open);  // closed again after detection
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(PortLinkTest, SerialOnlyLeavesTheParallelPortsAndTheirLibraryAlone) {
  ctx_.run.SerialOnly = true;
  library_.existingPorts = {1};
  library_.programmerPort = 1;
  serial_.ports[7].AnswerAttention(1);
  EXPECT_TRUE(link_.DetectProgrammerPort(false));
  EXPECT_EQ(ctx_.programmer.PortValue, 15);  // COM8
  EXPECT_EQ(library_.loads, 0);
}

TEST_F(PortLinkTest, DetectionThatFindsNothingSaysWhyAndClearsThePort) {
  for (int index : {0, 1, 2}) serial_.ports[index].exists = false;
  EXPECT_FALSE(link_.DetectProgrammerPort(true));
  EXPECT_THAT(Errors(), ElementsAre("Unable to access any ports.\n"));
  EXPECT_FALSE(link_.DetectionOpenedAPort());
  EXPECT_EQ(ctx_.programmer.PortValue, 0);

  host_.messages.clear();
  library_.existingPorts = {2};
  EXPECT_FALSE(link_.DetectProgrammerPort(true));
  EXPECT_THAT(Errors(), ElementsAre("Programmer not found.\n"));
  EXPECT_TRUE(link_.DetectionOpenedAPort());
  EXPECT_EQ(ctx_.programmer.PortValue, 0);

  host_.messages.clear();
  SilentComPorts();
  EXPECT_FALSE(link_.DetectProgrammerPort(false));
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(ctx_.programmer.PortValue, 0);
}

TEST_F(PortLinkTest, ASerialLinkOpensAt115200WithDtrClearAndClosesTheSameWay) {
  serial_.ports[4];
  ctx_.programmer.PortValue = 12;  // COM5
  ASSERT_TRUE(link_.OpenLink());
  EXPECT_TRUE(link_.CloseLink());
  EXPECT_THAT(serial_.calls, ElementsAre("SioReset 4 256 256", "SioBaud 4 115200", "SioDTR 4 C",
                                         "SioDTR 4 C", "SioDone 4"));
}

TEST_F(PortLinkTest, APortThatOpensButCannotBeSetUpIsReleasedAgain) {
  serial_.ports[0].resetResult = kSioSystemError;
  ctx_.programmer.PortValue = 8;
  EXPECT_FALSE(link_.OpenLink());
  EXPECT_THAT(serial_.calls, ElementsAre("SioReset 0 256 256", "SioDone 0"));
  EXPECT_FALSE(serial_.ports[0].open);
}

TEST_F(PortLinkTest, APortHeldByAnotherProgramIsReportedBusyByName) {
  ctx_.links = &link_;
  serial_.ports[1].busy = true;
  serial_.ports[2].exists = false;
  library_.busyPorts = {2};
  library_.existingPorts = {1, 2};
  ctx_.programmer.AutoPort = false;
  const struct {
    int port;
    std::string error;
  } cases[] = {
      {9, "Programmer port COM2 (/dev/fake1) is busy: another program is using it."},
      {10, "Invalid programmer port selected."},
      {2, "Programmer port LPT2 is busy: another program is using it."},
      {1, ""},
  };
  for (const auto& c : cases) {
    host_.messages.clear();
    ctx_.programmer.PortValue = c.port;
    EXPECT_EQ(CheckProgrammerPort(ctx_, true), c.error.empty()) << c.port;
    EXPECT_EQ(Errors(),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    link_.CloseLink();
  }
  // Nothing of a busy serial port is kept open, so nothing of it is closed either.
  EXPECT_FALSE(serial_.ports[1].open);
}

TEST_F(PortLinkTest, OnlyRealPortValuesAreOpened) {
  for (int value : {0, 3, 5, 7, 64}) {
    ctx_.programmer.PortValue = value;
    EXPECT_FALSE(link_.OpenLink()) << value;
  }
  EXPECT_TRUE(serial_.calls.empty());
  EXPECT_TRUE(library_.openedPorts.empty());
}

TEST_F(PortLinkTest, TheSerialPresenceTestWaits100MsForAnN) {
  ctx_.programmer.PortValue = 8;
  FakeSerialPort& port = serial_.ports[0];
  ASSERT_TRUE(link_.OpenLink());

  // A stale 'n' from before is cleared away before the '*' goes out.
  port.Arrive(0, 'n');
  EXPECT_FALSE(link_.SerialProgrammerPresent());
  EXPECT_EQ(host_.now, 100);

  // Other bytes before the 'n' do not matter.
  port.peer = [](FakeSerialPort& p, uint8_t, int64_t now) {
    p.Arrive(now + 10, 'x');
    p.Arrive(now + 60, 'n');
  };
  EXPECT_TRUE(link_.SerialProgrammerPresent());
  EXPECT_TRUE(ctx_.Timer1.Enabled());  // left running

  port.AnswerAttention(101);
  EXPECT_FALSE(link_.SerialProgrammerPresent());
}

TEST_F(PortLinkTest, TheCommandBracketDetectsOpensAndReportsThroughTheLink) {
  ctx_.links = &link_;
  SilentComPorts();
  serial_.ports[2].AnswerAttention(5);
  EXPECT_TRUE(CheckProgrammerPort(ctx_, true));
  EXPECT_EQ(ctx_.programmer.PortValue, 10);
  EXPECT_TRUE(serial_.ports[2].open);  // open for the command that follows
  EXPECT_TRUE(link_.CloseLink());

  ctx_.programmer.AutoPort = false;
  serial_.ports[2].exists = false;  // unplugged since
  EXPECT_FALSE(CheckProgrammerPort(ctx_, true));
  EXPECT_THAT(Errors(), ElementsAre("Invalid programmer port selected."));
  EXPECT_EQ(ctx_.programmer.PortValue, 10);
}

}  // namespace
}  // namespace korvia::testing
