// Simulated USB programmers: korvia-sim --usb on a Unix socket, one packet per report.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/usb_backends.h"

namespace korvia {
namespace {

constexpr int kIdentityWaitMs = 1000;

class SimInterface : public HidInterface {
 public:
  SimInterface(int fd, std::string path, std::shared_ptr<std::set<std::string>> inUse)
      : fd_(fd), path_(std::move(path)), inUse_(std::move(inUse)) {}
  ~SimInterface() override {
    close(fd_);
    inUse_->erase(path_);
  }
  SimInterface(const SimInterface&) = delete;
  SimInterface& operator=(const SimInterface&) = delete;

  bool Write(const HidReport& report) override {
    ssize_t sent = -1;
    do {
      sent = send(fd_, report.data(), report.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(report.size());
  }

  HidRead Read(HidReport& report, int timeoutMs) override {
    report.fill(0);
    pollfd fds{fd_, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&fds, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return HidRead::TimedOut;
    if (ready < 0) return HidRead::Failed;
    const ssize_t got = recv(fd_, report.data(), report.size(), 0);
    return got > 0 ? HidRead::Ok : HidRead::Failed;  // 0: the simulator has gone
  }

 private:
  int fd_;
  std::string path_;
  std::shared_ptr<std::set<std::string>> inUse_;
};

// Connects and reads the identity packet; -1 when nobody serves the path.
int Connect(const std::string& path, HidDeviceInfo& info) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  pollfd fds{fd, POLLIN, 0};
  uint8_t identity[4] = {};
  if (poll(&fds, 1, kIdentityWaitMs) != 1 || recv(fd, identity, sizeof identity, 0) != 4) {
    close(fd);
    return -1;
  }
  info.path = path;
  info.vendorId = static_cast<uint16_t>(identity[0] | identity[1] << 8);
  info.productId = static_cast<uint16_t>(identity[2] | identity[3] << 8);
  return fd;
}

}  // namespace

std::vector<std::string> UsbSimPaths() {
  std::vector<std::string> paths;
  const char* text = std::getenv("KORVIA_USB_SIM");
  if (text == nullptr) return paths;
  std::string list = text;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = list.find(':', start);
    const std::string path =
        list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!path.empty()) paths.push_back(path);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return paths;
}

UsbSimBackend::UsbSimBackend(std::vector<std::string> paths)
    : paths_(std::move(paths)), inUse_(std::make_shared<std::set<std::string>>()) {}

UsbSimBackend::~UsbSimBackend() {
  for (auto& [path, connection] : pending_) close(connection.fd);
}

std::vector<HidDeviceInfo> UsbSimBackend::Enumerate() {
  std::vector<HidDeviceInfo> found;
  for (const std::string& path : paths_) {
    if (inUse_->count(path) != 0) {
      // Already open: offered again by path only, which the agent knows and skips.
      found.push_back({path, 0, 0});
      continue;
    }
    auto it = pending_.find(path);
    if (it == pending_.end()) {
      Connection connection;
      connection.fd = Connect(path, connection.info);
      if (connection.fd < 0) continue;
      it = pending_.emplace(path, connection).first;
    }
    found.push_back(it->second.info);
  }
  return found;
}

void UsbSimBackend::Forget(const std::string& path) {
  if (const auto it = pending_.find(path); it != pending_.end()) {
    close(it->second.fd);
    pending_.erase(it);
  }
}

std::unique_ptr<HidInterface> UsbSimBackend::Open(const HidDeviceInfo& info) {
  const auto it = pending_.find(info.path);
  if (it == pending_.end()) return nullptr;
  const int fd = it->second.fd;
  pending_.erase(it);
  inUse_->insert(info.path);
  return std::make_unique<SimInterface>(fd, info.path, inUse_);
}

}  // namespace korvia
