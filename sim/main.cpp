// korvia-sim: a programmer on a pseudo-terminal. Prints the terminal's path on the first line of
// standard output, then answers whatever a program sends to that terminal until it is stopped
// with SIGINT, SIGTERM or SIGHUP (or hangs up by itself with --hangup-after).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/programmer_sim.h"
#include "sim/sim_chip.h"
#include "sim/sim_clock.h"
#include "sim/sim_hex.h"
#include "sim/sim_options.h"
#include "sim/usb_serve.h"

namespace {

using korvia::sim::NowNs;
using korvia::sim::ProgrammerSimulator;
using korvia::sim::SimChip;
using korvia::sim::SimOptions;
using korvia::sim::SleepUntilNs;

std::string ProgramDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("./") : self.parent_path().string() + "/";
}

struct Pty {
  int master = -1;
  int slave = -1;  // held open so the master never sees a hang-up between two users
  std::string path;
};

bool OpenPty(Pty& pty, std::string& error) {
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
    error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[256];
  if (ptsname_r(pty.master, name, sizeof name) != 0) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  pty.path = name;
  pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) {
    error = "cannot open " + pty.path + ": " + std::strerror(errno);
    return false;
  }
  // Raw from the start, so nothing is echoed or translated before a program sets the line up.
  termios settings;
  if (tcgetattr(pty.slave, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    tcsetattr(pty.slave, TCSANOW, &settings);
  }
  fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  return true;
}

// How long the line stays quiet before the terminal is looked at for an abandoned claim.
constexpr int kIdleCheckMs = 200;

// A program that takes the terminal locks it and sets its exclusive mode. The kernel drops the
// lock of a program that dies, but the terminal lives on with this end open and keeps the mode,
// which would refuse every later program but root's. Exclusive mode with no lock held is such a
// leftover: it is cleared.
void ReleaseAbandonedPort(int slave) {
  int exclusive = 0;
  if (ioctl(slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
  if (flock(slave, LOCK_EX | LOCK_NB) != 0) return;  // its program is still there
  ioctl(slave, TIOCNXCL);
  flock(slave, LOCK_UN);
}

// Writes everything unless a stop signal comes first; false then.
bool WriteAll(int fd, const uint8_t* data, std::size_t size, int signals) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return true;  // the line is gone
    pollfd fds[2] = {{fd, POLLOUT, 0}, {signals, POLLIN, 0}};
    if (poll(fds, 2, -1) > 0 && fds[1].revents != 0) return false;
  }
  return true;
}

class Line {
 public:
  Line(const SimOptions& options, int master, int signals)
      : options_(options),
        master_(master),
        signals_(signals),
        started_(NowNs()),
        turnaroundNs_(static_cast<int64_t>(options.turnaroundUs) * 1000) {
    if (options.paceBaud > 0 || turnaroundNs_ > 0) {
      // A paced byte lasts 87 us at 115200 baud; the kernel's default timer slack of 50 us would
      // make every sleep that much later than the line it stands for.
      prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    if (options.paceBaud > 0) {
      byteNs_ = 10'000'000'000LL / options.paceBaud;  // 8N1
    }
  }

  // Handles one received byte that reached the terminal at `arrivedNs`; false when the simulator
  // should stop. Paced, a byte is taken when its frame would have ended on the line; the times
  // are reckoned from the arrivals, so the sleeps' own lateness does not add up.
  bool Take(uint8_t byte, int64_t arrivedNs, ProgrammerSimulator& engine) {
    ++received_;
    if (byteNs_ > 0) {
      rxDone_ = std::max(rxDone_, arrivedNs) + byteNs_;
      SleepUntilNs(rxDone_);
    }
    const bool quiet =
        options_.silent ||
        (options_.silentForMs > 0 &&
         NowNs() - started_ < static_cast<int64_t>(options_.silentForMs) * 1000000LL);
    const bool muted =
        options_.muteAfter >= 0 && received_ > static_cast<uint64_t>(options_.muteAfter);
    if (!quiet) {
      reply_.clear();
      engine.Receive(byte, reply_);
      if (!muted && !reply_.empty() && !Send(arrivedNs)) return false;
    }
    return options_.hangupAfter < 0 || received_ < static_cast<uint64_t>(options_.hangupAfter);
  }

  uint64_t Received() const { return received_; }

 private:
  // The reply to bytes that reached the terminal at `arrivedNs`.
  bool Send(int64_t arrivedNs) {
    if (byteNs_ == 0) {
      if (turnaroundNs_ > 0) SleepUntilNs(arrivedNs + turnaroundNs_);
      return WriteAll(master_, reply_.data(), reply_.size(), signals_);
    }
    const int64_t ready = std::max(rxDone_ + turnaroundNs_, txDone_);
    for (uint8_t byte : reply_) {
      txDone_ = std::max(txDone_, ready) + byteNs_;
      SleepUntilNs(txDone_);
      if (!WriteAll(master_, &byte, 1, signals_)) return false;
    }
    return true;
  }

  const SimOptions& options_;
  int master_;
  int signals_;
  int64_t started_;
  int64_t turnaroundNs_;
  int64_t byteNs_ = 0;
  int64_t rxDone_ = 0;
  int64_t txDone_ = 0;
  uint64_t received_ = 0;
  std::vector<uint8_t> reply_;
};

void PrintStats(const ProgrammerSimulator& engine, uint64_t lineBytes) {
  const auto& stats = engine.Stats();
  std::fprintf(stderr, "korvia-sim: %llu bytes received, %llu answered, %llu bytes sent\n",
               static_cast<unsigned long long>(lineBytes),
               static_cast<unsigned long long>(stats.received),
               static_cast<unsigned long long>(stats.sent));
  std::string commands;
  for (const auto& [letter, count] : stats.commands) {
    if (!commands.empty()) commands += ", ";
    commands += std::string(1, letter) + " " + std::to_string(count);
  }
  std::fprintf(stderr, "korvia-sim: commands: %s; bytes outside commands: %llu\n",
               commands.empty() ? "none" : commands.c_str(),
               static_cast<unsigned long long>(stats.ignored));
}

// The statistics and the memory dump, once the line is down; the exit code.
int Finish(const SimOptions& options, const ProgrammerSimulator& engine, const SimChip& target,
           uint64_t lineBytes) {
  if (options.stats) PrintStats(engine, lineBytes);
  if (!options.dumpPath.empty()) {
    std::ofstream out(options.dumpPath, std::ios::binary);
    out << korvia::sim::ChipHex(target);
    if (!out) {
      std::fprintf(stderr, "korvia-sim: cannot write %s\n", options.dumpPath.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!korvia::sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options,
                                    error)) {
    std::fprintf(stderr, "korvia-sim: %s\n%s", error.c_str(), korvia::sim::kSimUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(korvia::sim::kSimUsage, stdout);
    return 0;
  }
  const std::string directory = options.deviceDir.empty() ? ProgramDirectory() : options.deviceDir;

  std::vector<std::string> warnings;
  korvia::DeviceRecord device;
  if (!korvia::sim::LoadSimDevice(options.device, directory, device, error, warnings)) {
    std::fprintf(stderr, "korvia-sim: %s\n", error.c_str());
    return 1;
  }
  SimChip target(device, options.deviceId, options.calibration);
  std::unique_ptr<SimChip> firmware;
  if (!options.firmwareDevice.empty()) {
    korvia::DeviceRecord own;
    if (!korvia::sim::LoadSimDevice(options.firmwareDevice, directory, own, error, warnings)) {
      std::fprintf(stderr, "korvia-sim: %s\n", error.c_str());
      return 1;
    }
    firmware = std::make_unique<SimChip>(own);
  }
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "korvia-sim: device file: %s\n", warning.c_str());
  }
  if (!options.voltsGiven) options.settings.volts = korvia::sim::NominalVolts(device);
  ProgrammerSimulator engine(target, options.settings, firmware.get());

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

  if (options.usb) {
    korvia::sim::UsbCounts counts;
    if (!korvia::sim::ServeUsb(options, engine, signals, counts, error)) {
      std::fprintf(stderr, "korvia-sim: %s\n", error.c_str());
      return 1;
    }
    if (options.stats) {
      std::fprintf(stderr, "korvia-sim: %llu reports received, %llu reports sent\n",
                   static_cast<unsigned long long>(counts.reportsIn),
                   static_cast<unsigned long long>(counts.reportsOut));
    }
    return Finish(options, engine, target, counts.bytes);
  }

  Pty pty;
  if (!OpenPty(pty, error)) {
    std::fprintf(stderr, "korvia-sim: %s\n", error.c_str());
    return 1;
  }
  if (!options.linkPath.empty()) {
    std::error_code ignored;
    std::filesystem::remove(options.linkPath, ignored);
    if (symlink(pty.path.c_str(), options.linkPath.c_str()) != 0) {
      std::fprintf(stderr, "korvia-sim: cannot link %s: %s\n", options.linkPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  std::printf("%s\n", pty.path.c_str());
  std::fflush(stdout);

  Line line(options, pty.master, signals);
  bool running = true;
  uint8_t buffer[4096];
  while (running) {
    pollfd fds[2] = {{pty.master, POLLIN, 0}, {signals, POLLIN, 0}};
    const int ready = poll(fds, 2, kIdleCheckMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) ReleaseAbandonedPort(pty.slave);
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t got = read(pty.master, buffer, sizeof buffer);
    if (got <= 0) continue;
    const int64_t arrived = NowNs();
    for (ssize_t i = 0; i < got && running; ++i) running = line.Take(buffer[i], arrived, engine);
  }

  // Hanging up: with the master closed the program's end of the line is hung up at once.
  close(pty.master);
  close(pty.slave);
  if (!options.linkPath.empty()) unlink(options.linkPath.c_str());
  return Finish(options, engine, target, line.Received());
}
