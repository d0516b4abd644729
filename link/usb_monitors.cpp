// USB arrival and removal for the event loop: a udev monitor on hidraw, and an inotify watch on
// the directories that hold the simulator sockets.
#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "link/usb_backends.h"

namespace korvia {
namespace {

class HidrawMonitor : public UsbEventSource {
 public:
  HidrawMonitor() {
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
  }
  ~HidrawMonitor() override {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }
  HidrawMonitor(const HidrawMonitor&) = delete;
  HidrawMonitor& operator=(const HidrawMonitor&) = delete;

  int Descriptor() const override {
    return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1;
  }

  std::vector<UsbEvent> Take() override {
    std::vector<UsbEvent> events;
    if (monitor_ == nullptr) return events;
    // The monitor's socket does not block: this ends when the queue is empty.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      const char* node = udev_device_get_devnode(device);
      if (action != nullptr && node != nullptr) {
        const std::string what = action;
        if (what == "add" || what == "remove") events.push_back({what == "add", node});
      }
      udev_device_unref(device);
    }
    return events;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

class SimSocketMonitor : public UsbEventSource {
 public:
  explicit SimSocketMonitor(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    for (const std::string& path : paths) {
      const std::filesystem::path p(path);
      std::string directory = p.parent_path().string();
      if (directory.empty()) directory = ".";
      // The simulator binds under another name and renames the socket into place once it
      // listens, so an arrival is a move; a removal is the socket being unlinked.
      const int watch = inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO | IN_DELETE);
      if (watch >= 0) watched_.push_back({watch, p.filename().string(), path});
    }
  }
  ~SimSocketMonitor() override {
    if (fd_ >= 0) close(fd_);
  }
  SimSocketMonitor(const SimSocketMonitor&) = delete;
  SimSocketMonitor& operator=(const SimSocketMonitor&) = delete;

  int Descriptor() const override { return fd_; }

  std::vector<UsbEvent> Take() override {
    std::vector<UsbEvent> events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        for (const Watched& w : watched_) {
          if (w.watch == event->wd && w.name == event->name) {
            events.push_back({(event->mask & IN_DELETE) == 0, w.path});
          }
        }
      }
    }
    return events;
  }

 private:
  struct Watched {
    int watch;
    std::string name;
    std::string path;
  };
  int fd_ = -1;
  std::vector<Watched> watched_;
};

}  // namespace

std::unique_ptr<UsbEventSource> MakeHidrawMonitor() {
  return std::make_unique<HidrawMonitor>();
}

std::unique_ptr<UsbEventSource> MakeUsbSimMonitor(const std::vector<std::string>& paths) {
  return std::make_unique<SimSocketMonitor>(paths);
}

}  // namespace korvia
