#include "sim/usb_serve.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/hid_device.h"
#include "link/usb_backends.h"
#include "sim/sim_clock.h"

namespace korvia::sim {
namespace {

constexpr int64_t kFrameNs = 1000000;  // full-speed USB: one interrupt report per 1 ms frame
constexpr std::size_t kPayload = kHidReportSize - 1;

std::string DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string directory = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
  return directory + "/korvia-sim-usb-" + std::to_string(getpid()) + ".sock";
}

int DefaultProductId(int type) {
  if (type == 242 || type == 252) return 2;
  if (type == 239) return 16;
  return 1;
}

// Listens at `path`: bound under a temporary name and renamed into place once listening, so a
// watcher that sees the path appear can connect at once.
int Listen(const std::string& path, std::string& error) {
  const std::string temporary = path + ".new";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (temporary.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  unlink(temporary.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return -1;
  }
  return fd;
}

class UsbLine {
 public:
  explicit UsbLine(const SimOptions& options) : options_(options), started_(NowNs()) {
    if (options.paceBaud > 0) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }

  // One output report from the program; false when the simulator should stop (unplugged).
  bool Take(int client, const HidReport& report, ProgrammerSimulator& engine, UsbCounts& counts) {
    ++counts.reportsIn;
    if (options_.paceBaud > 0) {
      rxDone_ = std::max(rxDone_, NowNs()) + kFrameNs;
      SleepUntilNs(rxDone_);
    }
    const std::size_t count = std::min<std::size_t>(report[0], kPayload);
    const bool quiet =
        options_.silent ||
        (options_.silentForMs > 0 &&
         NowNs() - started_ < static_cast<int64_t>(options_.silentForMs) * 1000000LL);
    reply_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      ++counts.bytes;
      if (!quiet) engine.Receive(report[i + 1], reply_);
      if (options_.hangupAfter >= 0 &&
          counts.bytes >= static_cast<uint64_t>(options_.hangupAfter)) {
        return false;
      }
    }
    const bool muted =
        options_.muteAfter >= 0 && counts.bytes > static_cast<uint64_t>(options_.muteAfter);
    if (quiet || muted) return true;
    for (std::size_t at = 0; at < reply_.size(); at += kHidReportSize) {
      HidReport input{};
      std::copy_n(reply_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::min(kHidReportSize, reply_.size() - at), input.begin());
      ++counts.reportsOut;
      if (options_.loseReport > 0 &&
          counts.reportsOut == static_cast<uint64_t>(options_.loseReport)) {
        continue;
      }
      if (options_.paceBaud > 0) {
        txDone_ = std::max({txDone_, rxDone_}) + kFrameNs;
        SleepUntilNs(txDone_);
      }
      send(client, input.data(), input.size(), MSG_NOSIGNAL);
    }
    return true;
  }

 private:
  const SimOptions& options_;
  int64_t started_;
  int64_t rxDone_ = 0;
  int64_t txDone_ = 0;
  std::vector<uint8_t> reply_;
};

}  // namespace

bool ServeUsb(const SimOptions& options, ProgrammerSimulator& engine, int signals,
              UsbCounts& counts, std::string& error) {
  const std::string path = options.linkPath.empty() ? DefaultSocketPath() : options.linkPath;
  const int listener = Listen(path, error);
  if (listener < 0) return false;
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  const int vendorId = options.vendorId >= 0 ? options.vendorId : ProgrammerVendorID();
  const int productId = options.productId >= 0 ? options.productId
                                               : DefaultProductId(options.settings.programmerType);
  const uint8_t identity[4] = {static_cast<uint8_t>(vendorId), static_cast<uint8_t>(vendorId >> 8),
                               static_cast<uint8_t>(productId),
                               static_cast<uint8_t>(productId >> 8)};
  UsbLine line(options);
  int client = -1;
  bool running = true;
  while (running) {
    pollfd fds[3] = {{signals, POLLIN, 0}, {listener, POLLIN, 0}, {client, POLLIN, 0}};
    if (poll(fds, client >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      // The newest program to open the device has it; one left behind by a crash is dropped.
      const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        if (client >= 0) close(client);
        client = accepted;
        send(client, identity, sizeof identity, MSG_NOSIGNAL);
      }
      continue;
    }
    if (client < 0 || fds[2].revents == 0) continue;
    HidReport report{};
    const ssize_t got = recv(client, report.data(), report.size(), 0);
    if (got <= 0) {
      close(client);
      client = -1;
      continue;
    }
    running = line.Take(client, report, engine, counts);
  }
  // Unplugged: the socket disappears with the device.
  unlink(path.c_str());
  if (client >= 0) close(client);
  close(listener);
  return true;
}

}  // namespace korvia::sim
