// The serial byte operations the program uses, as the core sees them: the Sio calls on one port
// index, plus the two blocking waits every timed serial loop is built from. The real library on
// termios implements it in korvia_link; tests implement it with scripted fakes.
#pragma once

#include <cstdint>
#include <string>

namespace korvia {

// Status codes of the serial library (negative results).
inline constexpr int kSioBadPort = -1;        // port index outside 0-31
inline constexpr int kSioNotOpen = -3;        // port not open
inline constexpr int kSioNoData = -100;       // no byte available
inline constexpr int kSioBadCommand = -101;   // command letter not accepted
inline constexpr int kSioSystemError = -103;  // a system call failed; SioWinError has its code
inline constexpr int kSioQueueSize = -105;    // queue sizes refused
inline constexpr int kSioThreadError = -106;  // the event thread could not be started

// The rate the programmers talk at, and the queue sizes their ports are opened with.
inline constexpr int kProgrammerBaudRate = 115200;
inline constexpr int kProgrammerQueueSize = 256;

class SerialIo {
 public:
  virtual ~SerialIo() = default;

  virtual int SioReset(int port, int rxQueue, int txQueue) = 0;
  virtual int SioBaud(int port, int rate) = 0;
  virtual int SioDTR(int port, int command) = 0;
  virtual int SioDone(int port) = 0;
  virtual int SioGetc(int port) = 0;
  virtual int SioPutc(int port, int byte) = 0;
  virtual int SioPuts(int port, const uint8_t* buffer, int count) = 0;
  virtual int SioRxClear(int port) = 0;
  // The system error code kept by the last call that failed with kSioSystemError (EBUSY: the
  // port is held by another program).
  virtual int SioWinError() { return 0; }
  // The system device a port index stands for, for messages; empty when unknown.
  virtual std::string DeviceName(int port) {
    (void)port;
    return {};
  }

  // Blocks until a byte can be read from the port or `milliseconds` have passed; true when a
  // byte is waiting. A closed or hung-up port waits out the time instead of returning at once, so
  // a loop around it never spins.
  virtual bool WaitReadable(int port, int milliseconds) = 0;
  // Blocks for `milliseconds` without touching any port: the pause of a timed wait that must not
  // end early when bytes arrive.
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace korvia
