#include "link/sio.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "link/serial_ports.h"
#include "link/sio_baud.h"
#include "link/sio_window.h"

namespace korvia {
namespace {

// A write that cannot hand a single byte to the driver for this long fails, so a stalled line
// (a peer that never reads, flow control that never releases) cannot hang the program.
constexpr int kWriteStallMs = 2000;
// How often an event wait looks at the things the kernel cannot wake it for (modem lines,
// error counters, the output queue).
constexpr int kEventPollMs = 10;

constexpr std::array<int, 10> kBaudCodes{110,  300,   1200,  2400,  4800,
                                         9600, 19200, 38400, 57600, 115200};

struct StandardRate {
  int rate;
  speed_t code;
};

constexpr std::array<StandardRate, 30> kStandardRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

constexpr int kLineDtr = 0x01;
constexpr int kLineRts = 0x02;

struct Defaults {
  int rate = 19200;
  int dataBits = 8;
  int parity = kSioParityNone;
  int stopBits = kSioOneStopBit;
  bool dtrEnable = false;
  bool rtsEnable = false;
};

struct Entry {
  int fd = -1;
  int wakeFd = -1;  // wakes a waiting event thread so it can be stopped
  std::thread eventThread;
  bool exclusive = false;   // this program set the terminal's exclusive mode
  bool lowLatency = false;  // this program asked the driver for low-latency mode
  int lineState = 0;
  uint8_t pushBack = 0;
  // Bytes taken from the driver in one read and not yet handed out: a reply that arrives as a
  // packet costs one system call, not one per byte.
  std::array<uint8_t, 4096> received{};
  std::size_t receivedBegin = 0;
  std::size_t receivedEnd = 0;
  SioControlBlock block;
  cc_t savedVmin = 0;
  cc_t savedVtime = 0;
  SioWindow* window = nullptr;
  int message = 0;
  int eventMask = 0;
  serial_icounter_struct counters{};  // error counters as last read
};

std::array<Entry, kSioPortCount>& Table() {
  static std::array<Entry, kSioPortCount> table;
  return table;
}

Defaults& LibraryDefaults() {
  static Defaults defaults;
  return defaults;
}

std::atomic<int> lastError{0};

int SystemError(int code) {
  lastError = code;
  return kSioSystemError;
}

int SystemError() {
  return SystemError(errno);
}

bool ValidIndex(int port) {
  return port >= 0 && port < kSioPortCount;
}

// 0 when the index is good and the port open, else the status code to return.
int Check(int port) {
  if (!ValidIndex(port)) return kSioBadPort;
  if (Table()[static_cast<std::size_t>(port)].fd < 0) return kSioNotOpen;
  return 0;
}

Entry& At(int port) {
  return Table()[static_cast<std::size_t>(port)];
}

std::size_t Buffered(const Entry& entry) {
  return entry.receivedEnd - entry.receivedBegin;
}

void DropBuffered(Entry& entry) {
  entry.receivedBegin = entry.receivedEnd = 0;
}

// USB serial adapters hold received bytes for a latency timer (16 ms on common ones) unless the
// driver is asked for low latency; with a programmer that answers every command, that timer
// would be paid on every turnaround. A port that does not know the request is kept as it is.
void AskLowLatency(Entry& entry) {
  serial_struct info{};
  if (ioctl(entry.fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0) return;
  info.flags |= ASYNC_LOW_LATENCY;
  entry.lowLatency = ioctl(entry.fd, TIOCSSERIAL, &info) == 0;
}

// Gives the port back to other programs as this one found it.
void DropLowLatency(Entry& entry) {
  if (!entry.lowLatency) return;
  entry.lowLatency = false;
  serial_struct info{};
  if (ioctl(entry.fd, TIOCGSERIAL, &info) != 0) return;
  info.flags &= ~ASYNC_LOW_LATENCY;
  ioctl(entry.fd, TIOCSSERIAL, &info);
}

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepUntilNs(int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000),
                       static_cast<long>(deadline % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void SleepMs(int milliseconds) {
  if (milliseconds > 0) SleepUntilNs(NowNs() + int64_t{milliseconds} * 1'000'000);
}

// Raises or drops a modem line. A device without modem lines (a pseudo-terminal) refuses; that
// is not an error of the port.
bool SetLine(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  lastError = errno;
  return false;
}

void SetLineIfPossible(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) != 0 && errno != ENOTTY && errno != EINVAL) {
    lastError = errno;
  }
}

// Writes the control block into the tty. False with errno set when the settings are invalid or
// the system refuses them.
bool Apply(Entry& entry) {
  const SioControlBlock& block = entry.block;
  termios settings;
  if (tcgetattr(entry.fd, &settings) != 0) return false;

  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
  if (block.xonXoffOut) settings.c_iflag |= IXON;
  if (block.xonXoffIn) settings.c_iflag |= IXOFF;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings.c_cflag |= CREAD | CLOCAL;

  switch (block.dataBits) {
    case 5:
      settings.c_cflag |= CS5;
      break;
    case 6:
      settings.c_cflag |= CS6;
      break;
    case 7:
      settings.c_cflag |= CS7;
      break;
    case 8:
      settings.c_cflag |= CS8;
      break;
    default:
      errno = EINVAL;
      return false;
  }
  switch (block.parity) {
    case kSioParityNone:
      break;
    case kSioParityOdd:
      settings.c_cflag |= PARENB | PARODD;
      break;
    case kSioParityEven:
      settings.c_cflag |= PARENB;
      break;
    case kSioParityMark:
      settings.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case kSioParitySpace:
      settings.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      errno = EINVAL;
      return false;
  }
  switch (block.stopBits) {
    case kSioOneStopBit:
      break;
    // A UART sends one and a half stop bits only with 5 data bits, where two are asked for.
    case kSioOneAndHalfStopBits:
    case kSioTwoStopBits:
      settings.c_cflag |= CSTOPB;
      break;
    default:
      errno = EINVAL;
      return false;
  }
  if (block.ctsFlow || block.rtsHandshake) settings.c_cflag |= CRTSCTS;
  settings.c_cc[VSTART] = block.xonChar;
  settings.c_cc[VSTOP] = block.xoffChar;
  // The descriptor is non-blocking, so reads return at once with whatever is queued. VMIN 1
  // makes an empty queue read as EAGAIN instead of as end of file, so a device that went away
  // can be told from a quiet line with the read alone.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;

  if (block.baudRate <= 0) {
    errno = EINVAL;
    return false;
  }
  const auto standard =
      std::find_if(kStandardRates.begin(), kStandardRates.end(),
                   [&](const StandardRate& r) { return r.rate == block.baudRate; });
  if (standard != kStandardRates.end()) {
    cfsetispeed(&settings, standard->code);
    cfsetospeed(&settings, standard->code);
  }
  if (tcsetattr(entry.fd, TCSANOW, &settings) != 0) return false;
  if (standard == kStandardRates.end() && !SetTtyRate(entry.fd, block.baudRate)) return false;

  SetLineIfPossible(entry.fd, TIOCM_DTR, block.dtrEnable);
  SetLineIfPossible(entry.fd, TIOCM_RTS, block.rtsEnable);
  return true;
}

// Applies a changed block; when the system refuses it the entry keeps the settings the port still
// has, so one bad value does not make every later change fail too.
bool ApplyOrKeep(Entry& entry, const SioControlBlock& previous) {
  if (Apply(entry)) return true;
  lastError = errno;
  entry.block = previous;
  return false;
}

// After a change of settings: the lines the program set by hand are set again.
void ReassertLines(Entry& entry) {
  if (entry.lineState & kLineDtr) SetLineIfPossible(entry.fd, TIOCM_DTR, true);
  if (entry.lineState & kLineRts) SetLineIfPossible(entry.fd, TIOCM_RTS, true);
}

// The communication errors since the last call, as error bits.
int TakeErrorBits(Entry& entry) {
  serial_icounter_struct now{};
  if (ioctl(entry.fd, TIOCGICOUNT, &now) != 0) return 0;
  int bits = 0;
  if (now.buf_overrun != entry.counters.buf_overrun) bits |= kSioErrorRxOverflow;
  if (now.overrun != entry.counters.overrun) bits |= kSioErrorOverrun;
  if (now.parity != entry.counters.parity) bits |= kSioErrorParity;
  if (now.frame != entry.counters.frame) bits |= kSioErrorFrame;
  if (now.brk != entry.counters.brk) bits |= kSioErrorBreak;
  entry.counters = now;
  return bits;
}

int ModemStatus(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) {
    lastError = errno;
    return 0;
  }
  int status = 0;
  if (lines & TIOCM_CTS) status |= 0x10;
  if (lines & TIOCM_DSR) status |= 0x20;
  if (lines & TIOCM_RNG) status |= 0x40;
  if (lines & TIOCM_CD) status |= 0x80;
  return status;
}

void DrainWake(int wakeFd) {
  uint64_t count;
  while (read(wakeFd, &count, sizeof count) > 0) {
  }
}

// Waits for one of the events in `mask` on the port's descriptor: 1 when one came, 0 when the
// wait failed or was stopped through `wakeFd`.
int WaitEvent(int fd, int wakeFd, int mask) {
  if ((mask & kSioEventAll) == 0) return 0;
  const bool rx = (mask & (kSioEventRxChar | kSioEventRxFlag)) != 0;
  const bool polled = (mask & (kSioEventTxEmpty | kSioEventCts | kSioEventDsr | kSioEventDcd |
                               kSioEventRing | kSioEventBreak | kSioEventError)) != 0;
  int lines = 0;
  const bool haveLines = ioctl(fd, TIOCMGET, &lines) == 0;
  serial_icounter_struct counters{};
  const bool haveCounters = ioctl(fd, TIOCGICOUNT, &counters) == 0;
  int queued = 0;
  bool wasSending = ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0;

  for (;;) {
    pollfd fds[2] = {{fd, static_cast<short>(rx ? POLLIN : 0), 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, polled ? kEventPollMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      lastError = errno;
      return 0;
    }
    if (fds[1].revents != 0) return 0;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      lastError = EIO;
      return 0;
    }
    if (fds[0].revents & POLLIN) return 1;
    if (!polled) continue;

    if ((mask & kSioEventTxEmpty) && ioctl(fd, TIOCOUTQ, &queued) == 0) {
      if (wasSending && queued == 0) return 1;
      wasSending = queued > 0;
    }
    int nowLines = 0;
    if (haveLines && ioctl(fd, TIOCMGET, &nowLines) == 0) {
      const int changed = nowLines ^ lines;
      if (((mask & kSioEventCts) && (changed & TIOCM_CTS)) ||
          ((mask & kSioEventDsr) && (changed & TIOCM_DSR)) ||
          ((mask & kSioEventDcd) && (changed & TIOCM_CD)) ||
          ((mask & kSioEventRing) && (changed & TIOCM_RNG))) {
        return 1;
      }
    }
    serial_icounter_struct nowCounters{};
    if (haveCounters && ioctl(fd, TIOCGICOUNT, &nowCounters) == 0) {
      if ((mask & kSioEventBreak) && nowCounters.brk != counters.brk) return 1;
      if ((mask & kSioEventError) &&
          (nowCounters.frame != counters.frame || nowCounters.overrun != counters.overrun ||
           nowCounters.parity != counters.parity ||
           nowCounters.buf_overrun != counters.buf_overrun)) {
        return 1;
      }
    }
  }
}

void StopEventThread(Entry& entry) {
  if (!entry.eventThread.joinable()) return;
  const uint64_t one = 1;
  if (write(entry.wakeFd, &one, sizeof one) < 0) lastError = errno;
  entry.eventThread.join();
  DrainWake(entry.wakeFd);
}

}  // namespace

extern "C" {

int SioReset(int port, int rxQueue, int txQueue) {
  if (port == -1) {
    LibraryDefaults().dtrEnable = (rxQueue & 1) != 0;
    LibraryDefaults().rtsEnable = (txQueue & 1) != 0;
    return 0;
  }
  if (!ValidIndex(port)) return kSioBadPort;
  Entry& entry = At(port);

  const std::string path = SerialDevicePath(port);
  if (path.empty()) return SystemError(ENOENT);
  // Non-blocking, so the open does not wait for a carrier. A terminal in exclusive mode refuses
  // the open with EBUSY: another program has the port.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SystemError();
  // The port is for this program alone. The lock belongs to the open descriptor, so the kernel
  // drops it when the process ends however it ends, and a port is never left claimed. A port
  // locked by someone else was never ours: it is closed again at once, its settings untouched.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return SystemError(error);
  }
  entry.fd = fd;
  entry.pushBack = 0;
  DropBuffered(entry);

  termios found;
  if (tcgetattr(entry.fd, &found) != 0) return SystemError();
  entry.savedVmin = found.c_cc[VMIN];
  entry.savedVtime = found.c_cc[VTIME];
  // Exclusive mode also keeps out programs that take no lock; it is set only while the lock is
  // held and taken back before the lock goes.
  if (ioctl(entry.fd, TIOCEXCL) != 0) return SystemError();
  entry.exclusive = true;
  AskLowLatency(entry);
  if (entry.wakeFd < 0) entry.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (entry.wakeFd < 0) return SystemError();

  const Defaults& defaults = LibraryDefaults();
  SioControlBlock block;
  block.baudRate = defaults.rate;
  block.dataBits = defaults.dataBits;
  block.parity = defaults.parity;
  block.stopBits = defaults.stopBits;
  block.dtrEnable = defaults.dtrEnable;
  block.rtsEnable = defaults.rtsEnable;
  block.xonLimit = block.xoffLimit = rxQueue > 512 ? 128 : rxQueue / 4;
  entry.block = block;
  if (!Apply(entry)) return SystemError();

  // The kernel sizes its own queues; all that can be refused here is a size that makes no sense.
  if (rxQueue < 0 || txQueue < 0) {
    lastError = EINVAL;
    return kSioQueueSize;
  }

  // A fresh start: nothing left over from before in either direction, error counts from now.
  if (tcflush(entry.fd, TCIOFLUSH) != 0) return SystemError();
  TakeErrorBits(entry);
  return 0;
}

int SioDone(int port) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  StopEventThread(entry);
  termios settings;
  if (tcgetattr(entry.fd, &settings) == 0) {
    settings.c_cc[VMIN] = entry.savedVmin;
    settings.c_cc[VTIME] = entry.savedVtime;
    tcsetattr(entry.fd, TCSANOW, &settings);
  }
  // The exclusive mark outlives the descriptor on a tty that stays open elsewhere (a
  // pseudo-terminal), so it is taken back before closing, which drops the lock.
  DropLowLatency(entry);
  DropBuffered(entry);
  if (entry.exclusive) ioctl(entry.fd, TIOCNXCL);
  entry.exclusive = false;
  const int fd = entry.fd;
  entry.fd = -1;
  entry.window = nullptr;
  if (entry.wakeFd >= 0) {
    close(entry.wakeFd);
    entry.wakeFd = -1;
  }
  if (close(fd) != 0) {
    lastError = errno;
    return 0;
  }
  return 1;
}

int SioBaud(int port, int rate) {
  if (port == -1) {
    LibraryDefaults().rate = rate;
    return 0;
  }
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  const SioControlBlock previous = entry.block;
  entry.block.baudRate = rate >= 0 && rate < static_cast<int>(kBaudCodes.size())
                             ? kBaudCodes[static_cast<std::size_t>(rate)]
                             : rate;
  return ApplyOrKeep(entry, previous) ? 1 : 0;
}

int SioParms(int port, int parity, int stopBits, int dataBits) {
  if (port == -1) {
    LibraryDefaults().parity = parity;
    LibraryDefaults().stopBits = stopBits;
    LibraryDefaults().dataBits = dataBits;
    return 0;
  }
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  const SioControlBlock previous = entry.block;
  entry.block.parity = parity;
  entry.block.stopBits = stopBits;
  entry.block.dataBits = dataBits;
  ApplyOrKeep(entry, previous);
  ReassertLines(entry);
  return 0;
}

int SioFlow(int port, int letter) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  const SioControlBlock previous = entry.block;
  SioControlBlock& block = entry.block;
  switch (letter) {
    case 'H':
      block.ctsFlow = true;
      block.rtsHandshake = true;
      block.xonXoffIn = block.xonXoffOut = false;
      break;
    case 'N':
      block.ctsFlow = false;
      block.rtsHandshake = false;
      block.xonXoffIn = block.xonXoffOut = false;
      break;
    case 'S':
      block.ctsFlow = false;
      block.rtsHandshake = false;
      block.xonXoffIn = block.xonXoffOut = true;
      break;
    default:
      break;
  }
  ApplyOrKeep(entry, previous);
  ReassertLines(entry);
  return 0;
}

int SioPuts(int port, const void* buffer, int count) {
  if (const int status = Check(port)) return status;
  if (count <= 0) return 0;
  if (buffer == nullptr) return SystemError(EFAULT);
  const int fd = At(port).fd;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int done = 0;
  while (done < count) {
    const ssize_t written = write(fd, bytes + done, static_cast<std::size_t>(count - done));
    if (written > 0) {
      done += static_cast<int>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return SystemError();
    pollfd ready{fd, POLLOUT, 0};
    const int result = poll(&ready, 1, kWriteStallMs);
    if (result == 0) return SystemError(ETIMEDOUT);
    if (result < 0 && errno != EINTR) return SystemError();
    if (result > 0 && (ready.revents & POLLOUT) == 0) return SystemError(EIO);
  }
  return done;
}

int SioPutc(int port, int byte) {
  const uint8_t value = static_cast<uint8_t>(byte & 0xFF);
  const int result = SioPuts(port, &value, 1);
  return result < 0 ? result : 0;
}

int SioGetc(int port) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  if (entry.pushBack != 0) {
    const int byte = entry.pushBack;
    entry.pushBack = 0;
    return byte;
  }
  if (Buffered(entry) == 0) {
    const ssize_t got = read(entry.fd, entry.received.data(), entry.received.size());
    if (got <= 0) {
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return kSioNoData;
      // End of file or a read error: the device went away (an adapter pulled out, the other end
      // of a pseudo-terminal closed). That is an error, not a quiet line.
      return SystemError(got == 0 ? EIO : errno);
    }
    entry.receivedBegin = 0;
    entry.receivedEnd = static_cast<std::size_t>(got);
  }
  return entry.received[entry.receivedBegin++];
}

int SioGets(int port, void* buffer, int count) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  if (count <= 0) return 0;
  if (buffer == nullptr) return SystemError(EFAULT);
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (entry.pushBack != 0) {
    bytes[0] = entry.pushBack;
    entry.pushBack = 0;
    return 1;
  }
  if (const std::size_t buffered = Buffered(entry); buffered > 0) {
    const std::size_t taken = std::min(buffered, static_cast<std::size_t>(count));
    std::memcpy(bytes, entry.received.data() + entry.receivedBegin, taken);
    entry.receivedBegin += taken;
    return static_cast<int>(taken);
  }
  const ssize_t got = read(entry.fd, bytes, static_cast<std::size_t>(count));
  if (got > 0) return static_cast<int>(got);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return SystemError(got == 0 ? EIO : errno);
}

int SioUnGetc(int port, int byte) {
  if (const int status = Check(port)) return status;
  At(port).pushBack = static_cast<uint8_t>(byte & 0xFF);
  return 0;
}

int SioRxClear(int port) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  entry.pushBack = 0;
  DropBuffered(entry);
  // Dropping the queue in one step also ends for a peer that sends faster than bytes could be
  // read one at a time.
  if (tcflush(entry.fd, TCIFLUSH) != 0) lastError = errno;
  return 0;
}

int SioTxClear(int port) {
  if (const int status = Check(port)) return status;
  // A purge with no purge flags: nothing is dropped.
  return 0;
}

int SioRxQue(int port) {
  if (const int status = Check(port)) return status;
  int queued = 0;
  if (ioctl(At(port).fd, FIONREAD, &queued) != 0) {
    lastError = errno;
    return 0;
  }
  return queued + static_cast<int>(Buffered(At(port)));
}

int SioTxQue(int port) {
  if (const int status = Check(port)) return status;
  int queued = 0;
  if (ioctl(At(port).fd, TIOCOUTQ, &queued) != 0) {
    lastError = errno;
    return 0;
  }
  return queued;
}

int SioStatus(int port, int mask) {
  if (const int status = Check(port)) return status;
  return TakeErrorBits(At(port)) & mask;
}

int SioDTR(int port, int letter) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  switch (letter) {
    case 'S':
      entry.lineState |= kLineDtr;
      return SetLine(entry.fd, TIOCM_DTR, true) ? 1 : 0;
    case 'C':
      entry.lineState &= ~kLineDtr;
      return SetLine(entry.fd, TIOCM_DTR, false) ? 1 : 0;
    case 'R':
      return entry.lineState & kLineDtr;
    default:
      return kSioBadCommand;
  }
}

int SioRTS(int port, int letter) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  switch (letter) {
    case 'S':
      entry.lineState |= kLineRts;
      return SetLine(entry.fd, TIOCM_RTS, true) ? 1 : 0;
    case 'C':
      entry.lineState &= ~kLineRts;
      return SetLine(entry.fd, TIOCM_RTS, false) ? 1 : 0;
    case 'R':
      return entry.lineState & kLineRts;
    default:
      return kSioBadCommand;
  }
}

int SioCTS(int port) {
  if (const int status = Check(port)) return status;
  return ModemStatus(At(port).fd) & 0x10;
}

int SioDSR(int port) {
  if (const int status = Check(port)) return status;
  return ModemStatus(At(port).fd) & 0x20;
}

int SioRI(int port) {
  if (const int status = Check(port)) return status;
  return ModemStatus(At(port).fd) & 0x40;
}

int SioDCD(int port) {
  if (const int status = Check(port)) return status;
  return ModemStatus(At(port).fd) & 0x80;
}

int SioBrkSig(int port, int letter) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  switch (letter) {
    case 'A':
    case 'C':
      if (ioctl(entry.fd, letter == 'A' ? TIOCSBRK : TIOCCBRK) == 0) return 1;
      lastError = errno;
      return 0;
    case 'D':
      return TakeErrorBits(entry) & kSioErrorBreak;
    default:
      return kSioBadCommand;
  }
}

int SioEvent(int port, int mask) {
  if (const int status = Check(port)) return status;
  if ((mask & ~kSioEventAll) != 0) return SystemError(EINVAL);
  Entry& entry = At(port);
  entry.eventMask = mask;
  return WaitEvent(entry.fd, entry.wakeFd, mask);
}

int SioMessage(int port, SioWindow* window, int message, int mask) {
  if (const int status = Check(port)) return status;
  Entry& entry = At(port);
  StopEventThread(entry);
  if (window == nullptr) return 1;
  entry.window = window;
  entry.message = message & 0xFFFF;
  entry.eventMask = mask;
  const int fd = entry.fd;
  const int wakeFd = entry.wakeFd;
  const uint32_t posted = static_cast<uint32_t>(entry.message);
  try {
    // One arming gives at most one message; the caller arms again for the next.
    entry.eventThread = std::thread([fd, wakeFd, window, posted, mask] {
      if (WaitEvent(fd, wakeFd, mask) == 1) window->Post(posted, 1, 0);
    });
  } catch (const std::system_error& error) {
    lastError = error.code().value();
    return kSioThreadError;
  }
  return 0;
}

int SioWinError(char* buffer, int size) {
  const int code = lastError;
  if (buffer != nullptr && size > 0) {
    char scratch[256];
    const char* text = strerror_r(code, scratch, sizeof scratch);
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
  }
  return code;
}

int SioInfo(int letter) {
  switch (letter) {
    case 'V':
      return 0x301;
    case '3':
      return 1;
    case 'I':
      return 1;
    case '?':
      return 0;
    default:
      return -1;
  }
}

uint32_t SioTimer(void) {
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec / 1000000));
}

int SioDebug(int value) {
  (void)value;
  return 0;
}

int SioRead(int port, int reg) {
  if (const int status = Check(port)) return status;
  (void)reg;
  // No raw UART registers from user space here: unsupported for every port.
  return -1;
}

}  // extern "C"

bool SioWaitReadable(int port, int milliseconds) {
  if (Check(port) != 0) {
    SleepMs(milliseconds);
    return false;
  }
  Entry& entry = At(port);
  if (entry.pushBack != 0 || Buffered(entry) > 0) return true;
  // The deadline in nanoseconds: one reckoned in whole milliseconds ends up to 1 ms early.
  const int64_t deadline = NowNs() + int64_t{std::max(milliseconds, 0)} * 1'000'000;
  for (;;) {
    const int64_t leftNs = std::max<int64_t>(deadline - NowNs(), 0);
    pollfd ready{entry.fd, POLLIN, 0};
    const int result = poll(&ready, 1, static_cast<int>((leftNs + 999'999) / 1'000'000));
    if (result == 0) {
      if (NowNs() < deadline) continue;
      return false;
    }
    if (result < 0) {
      if (errno == EINTR) continue;
      SleepUntilNs(deadline);
      return false;
    }
    if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      int queued = 0;
      if (ioctl(entry.fd, FIONREAD, &queued) == 0 && queued > 0) return true;
      // A hung-up device stays "ready" for ever; wait the time out instead of spinning.
      SleepUntilNs(deadline);
      return false;
    }
    return (ready.revents & POLLIN) != 0;
  }
}

bool SioGetControlBlock(int port, SioControlBlock& block) {
  if (Check(port) != 0) return false;
  block = At(port).block;
  return true;
}

std::string SioDeviceName(int port) {
  return SerialDevicePath(port);
}

int SioSerialIo::SioReset(int port, int rxQueue, int txQueue) {
  return ::korvia::SioReset(port, rxQueue, txQueue);
}
int SioSerialIo::SioBaud(int port, int rate) {
  return ::korvia::SioBaud(port, rate);
}
int SioSerialIo::SioDTR(int port, int command) {
  return ::korvia::SioDTR(port, command);
}
int SioSerialIo::SioDone(int port) {
  return ::korvia::SioDone(port);
}
int SioSerialIo::SioGetc(int port) {
  return ::korvia::SioGetc(port);
}
int SioSerialIo::SioPutc(int port, int byte) {
  return ::korvia::SioPutc(port, byte);
}
int SioSerialIo::SioPuts(int port, const uint8_t* buffer, int count) {
  return ::korvia::SioPuts(port, buffer, count);
}
int SioSerialIo::SioRxClear(int port) {
  return ::korvia::SioRxClear(port);
}
int SioSerialIo::SioWinError() {
  return ::korvia::SioWinError(nullptr, 0);
}
std::string SioSerialIo::DeviceName(int port) {
  return SioDeviceName(port);
}
bool SioSerialIo::WaitReadable(int port, int milliseconds) {
  return SioWaitReadable(port, milliseconds);
}
void SioSerialIo::Pause(int milliseconds) {
  SleepMs(milliseconds);
}

}  // namespace korvia
