// The serial port library: flat Sio* functions on a table of 32 ports, each taking the port index
// first (index n is COM(n + 1), mapped to a Linux device by link/serial_ports.h) and returning an
// integer status; negative results are the status codes of link/serial_io.h. The library shows no
// messages. Built on termios: a port is a tty opened non-blocking, locked for this process and in
// exclusive mode, in raw mode, so reads return at once with whatever is queued. A port another
// program holds fails SioReset with the system error EBUSY and is not kept open.
#pragma once

#include <cstdint>
#include <string>

#include "link/serial_io.h"

namespace korvia {

class SioWindow;

// Event mask bits for SioEvent and SioMessage.
inline constexpr int kSioEventRxChar = 0x0001;   // a byte was received
inline constexpr int kSioEventRxFlag = 0x0002;   // the event character was received (as RxChar)
inline constexpr int kSioEventTxEmpty = 0x0004;  // the last byte of the output queue went out
inline constexpr int kSioEventCts = 0x0008;      // CTS changed
inline constexpr int kSioEventDsr = 0x0010;      // DSR changed
inline constexpr int kSioEventDcd = 0x0020;      // DCD changed
inline constexpr int kSioEventBreak = 0x0040;    // a break was received
inline constexpr int kSioEventError = 0x0080;    // a framing, overrun or parity error
inline constexpr int kSioEventRing = 0x0100;     // the ring indicator changed
inline constexpr int kSioEventAll = 0x01FF;

// Communication error bits of SioStatus and SioBrkSig('D').
inline constexpr int kSioErrorRxOverflow = 0x01;
inline constexpr int kSioErrorOverrun = 0x02;
inline constexpr int kSioErrorParity = 0x04;
inline constexpr int kSioErrorFrame = 0x08;
inline constexpr int kSioErrorBreak = 0x10;

// Parity and stop-bit codes of SioParms.
inline constexpr int kSioParityNone = 0, kSioParityOdd = 1, kSioParityEven = 2, kSioParityMark = 3,
                     kSioParitySpace = 4;
inline constexpr int kSioOneStopBit = 0, kSioOneAndHalfStopBits = 1, kSioTwoStopBits = 2;

// A port's settings as the library keeps them (its device control block).
struct SioControlBlock {
  int baudRate = 19200;
  int dataBits = 8;
  int parity = kSioParityNone;
  int stopBits = kSioOneStopBit;
  bool binary = true;
  bool dtrEnable = false;  // DTR raised whenever the block is applied
  bool rtsEnable = false;  // RTS raised whenever the block is applied
  bool ctsFlow = false;    // output waits for CTS
  bool rtsHandshake = false;
  bool xonXoffIn = false;
  bool xonXoffOut = false;
  int xonLimit = 0;
  int xoffLimit = 0;
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;
};

extern "C" {

int SioReset(int port, int rxQueue, int txQueue);
int SioDone(int port);
int SioBaud(int port, int rate);
int SioParms(int port, int parity, int stopBits, int dataBits);
int SioFlow(int port, int letter);
int SioPutc(int port, int byte);
int SioPuts(int port, const void* buffer, int count);
int SioGetc(int port);
int SioGets(int port, void* buffer, int count);
int SioUnGetc(int port, int byte);
int SioRxClear(int port);
int SioTxClear(int port);
int SioRxQue(int port);
int SioTxQue(int port);
int SioStatus(int port, int mask);
int SioDTR(int port, int letter);
int SioRTS(int port, int letter);
int SioCTS(int port);
int SioDSR(int port);
int SioRI(int port);
int SioDCD(int port);
int SioBrkSig(int port, int letter);
int SioEvent(int port, int mask);
int SioMessage(int port, SioWindow* window, int message, int mask);
int SioWinError(char* buffer, int size);
int SioInfo(int letter);
uint32_t SioTimer(void);
int SioDebug(int value);
int SioRead(int port, int reg);

}  // extern "C"

// Linux additions, used by the SerialIo adapter and the tests.

// Blocks until a byte can be read or `milliseconds` pass (see SerialIo::WaitReadable).
bool SioWaitReadable(int port, int milliseconds);
// The settings kept for an open port; false for a bad or closed index.
bool SioGetControlBlock(int port, SioControlBlock& block);
// The device the port index stands for right now.
std::string SioDeviceName(int port);

// SerialIo on this library: what the core's link logic and protocols talk to.
class SioSerialIo final : public SerialIo {
 public:
  int SioReset(int port, int rxQueue, int txQueue) override;
  int SioBaud(int port, int rate) override;
  int SioDTR(int port, int command) override;
  int SioDone(int port) override;
  int SioGetc(int port) override;
  int SioPutc(int port, int byte) override;
  int SioPuts(int port, const uint8_t* buffer, int count) override;
  int SioRxClear(int port) override;
  int SioWinError() override;
  std::string DeviceName(int port) override;
  bool WaitReadable(int port, int milliseconds) override;
  void Pause(int milliseconds) override;
};

}  // namespace korvia
