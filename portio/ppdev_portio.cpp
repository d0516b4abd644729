// The port-I/O library for Linux: parallel ports through the kernel's ppdev driver. LPT1-LPT3
// (port numbers 1, 2, 4) are /dev/parport0-2, or the device named by KORVIA_LPT1-KORVIA_LPT3.
// "Opening the driver" succeeds where the kernel has ppdev support, loaded or loadable; opening a
// port then fails quietly where the machine has no such port.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "portio/korvia_portio.h"
#include "portio/portio_ordinals.h"

namespace {

struct State {
  bool driverOpen = false;
  int fd = -1;
};

State& Library() {
  static State state;
  return state;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool FileMentions(const std::string& path, const std::string& word) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(word) != std::string::npos) return true;
  }
  return false;
}

// ppdev registered (/proc/devices, /sys), built in, or available as a module the kernel loads on
// the first open of a port.
bool KernelHasPpdev() {
  if (Exists("/sys/class/ppdev") || Exists("/sys/module/ppdev")) return true;
  if (FileMentions("/proc/devices", " ppdev")) return true;
  utsname system;
  if (uname(&system) != 0) return false;
  const std::string modules = std::string("/lib/modules/") + system.release + "/";
  return FileMentions(modules + "modules.builtin", "/ppdev.ko") ||
         FileMentions(modules + "modules.dep", "/ppdev.ko");
}

std::string PortDevice(int port) {
  const int number = port == 4 ? 3 : port;  // LPT1-LPT3
  const std::string variable = "KORVIA_LPT" + std::to_string(number);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    return path;
  }
  return "/dev/parport" + std::to_string(number - 1);
}

void ReleasePort() {
  State& state = Library();
  if (state.fd < 0) return;
  ioctl(state.fd, PPRELEASE);
  close(state.fd);
  state.fd = -1;
}

extern "C" {

uintptr_t OpenDriver(void) {
  State& state = Library();
  if (!KernelHasPpdev()) return 0;
  state.driverOpen = true;
  return reinterpret_cast<uintptr_t>(&state);
}

int CloseDriver(uintptr_t handle) {
  (void)handle;
  ReleasePort();
  Library().driverOpen = false;
  return 1;
}

int OpenPort(int port, int mode) {
  (void)mode;
  State& state = Library();
  if (!state.driverOpen || (port != 1 && port != 2 && port != 4)) return 0;
  ReleasePort();
  const int fd = open(PortDevice(port).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  // One program at a time: the lock goes with the descriptor, so the kernel drops it when the
  // process ends, however it ends. Taken before the claim, which would otherwise wait.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? KORVIA_PORTIO_PORT_BUSY : 0;
  }
  ioctl(fd, PPEXCL);  // best effort: refused when another driver shares the port
  if (ioctl(fd, PPCLAIM) != 0) {
    close(fd);
    return 0;
  }
  state.fd = fd;
  return 1;
}

int ClosePort(void) {
  if (Library().fd < 0) return 0;
  ReleasePort();
  return 1;
}

void WriteRegister(uint16_t reg, uint8_t value) {
  const int fd = Library().fd;
  if (fd < 0) return;
  unsigned char byte = value;
  if (reg == 0) ioctl(fd, PPWDATA, &byte);
  if (reg == 2) ioctl(fd, PPWCONTROL, &byte);
}

void ReadRegister(uint16_t reg, uint8_t* value) {
  const int fd = Library().fd;
  if (fd < 0 || value == nullptr) return;
  unsigned char byte = 0;
  unsigned long request = 0;
  switch (reg) {
    case 0:
      request = PPRDATA;
      break;
    case 1:
      request = PPRSTATUS;
      break;
    case 2:
      request = PPRCONTROL;
      break;
    default:
      return;
  }
  if (ioctl(fd, request, &byte) == 0) *value = byte;
}

}  // extern "C"

}  // namespace

extern "C" __attribute__((visibility("default"))) KorviaPortioEntry korvia_portio_ordinal(
    int ordinal) {
  return korvia::portio::LookUpOrdinal(
      {&OpenDriver, &CloseDriver, &OpenPort, &ClosePort, &ReadRegister, &WriteRegister}, ordinal);
}
