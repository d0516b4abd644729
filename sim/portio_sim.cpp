// The simulator port-I/O library: the shape of the real one (portio/korvia_portio.h) with no
// hardware behind it. A programmer on a parallel port answers the presence test by feeding data
// bit 0 back to status bit 6; that loop-back is all this library models. Set up by environment
// variables, read when the driver is opened:
//   KORVIA_SIMPORT_LOAD_STATUS=CODE  refuse to load with that code (e.g. 0xFFFF0030)
//   KORVIA_SIMPORT_DRIVER=0          the driver does not open
//   KORVIA_SIMPORT_PORTS=1,3         the LPT ports that exist (default 1)
//   KORVIA_SIMPORT_PROGRAMMER=N      the LPT port with the programmer (default 1; 0 none)
//   KORVIA_SIMPORT_INVERT=1          the programmer's data-in line is inverted
//   KORVIA_SIMPORT_BUSY=2            LPT ports that another program holds
//   KORVIA_SIMPORT_HIDE=3,8          withhold these ordinals
//   KORVIA_SIMPORT_TRACE=FILE        append every call to FILE, one line each
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portio/korvia_portio.h"
#include "portio/portio_ordinals.h"

namespace {

struct State {
  bool driverOpen = false;
  int openLpt = 0;  // 1-3, 0 when no port is open
  uint8_t data = 0;
  uint8_t control = 0;
};

State& Sim() {
  static State state;
  return state;
}

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

bool ListHas(const std::string& list, long number) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty() && std::strtol(item.c_str(), nullptr, 0) == number) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

void Trace(const char* format, unsigned a, unsigned b) {
  const std::string path = Env("KORVIA_SIMPORT_TRACE", "");
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "a")) {
    std::fprintf(file, format, a, b);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

uint8_t Status() {
  const State& state = Sim();
  const long programmer = std::strtol(Env("KORVIA_SIMPORT_PROGRAMMER", "1").c_str(), nullptr, 0);
  if (state.openLpt == 0 || programmer != state.openLpt) return 0x7F;
  bool bit = (state.data & 0x01) != 0;
  if (Env("KORVIA_SIMPORT_INVERT", "0") == "1") bit = !bit;
  return static_cast<uint8_t>(0x87 | (bit ? 0x40 : 0x00));
}

extern "C" {

uintptr_t OpenDriver(void) {
  Trace("open-driver", 0, 0);
  if (Env("KORVIA_SIMPORT_DRIVER", "1") == "0") return 0;
  Sim().driverOpen = true;
  return 0x5A;
}

int CloseDriver(uintptr_t handle) {
  Trace("close-driver %u", static_cast<unsigned>(handle), 0);
  Sim() = State{};
  return 1;
}

int OpenPort(int port, int mode) {
  Trace("open-port %u %u", static_cast<unsigned>(port), static_cast<unsigned>(mode));
  State& state = Sim();
  const int lpt = port == 1 ? 1 : port == 2 ? 2 : port == 4 ? 3 : 0;
  if (!state.driverOpen || lpt == 0 || !ListHas(Env("KORVIA_SIMPORT_PORTS", "1"), lpt)) return 0;
  if (ListHas(Env("KORVIA_SIMPORT_BUSY", ""), lpt)) return KORVIA_PORTIO_PORT_BUSY;
  state.openLpt = lpt;
  state.data = 0;
  return 1;
}

int ClosePort(void) {
  Trace("close-port", 0, 0);
  State& state = Sim();
  const int wasOpen = state.openLpt != 0 ? 1 : 0;
  state.openLpt = 0;
  return wasOpen;
}

void WriteRegister(uint16_t reg, uint8_t value) {
  Trace("write %u %02X", reg, value);
  State& state = Sim();
  if (state.openLpt == 0) return;
  if (reg == 0) state.data = value;
  if (reg == 2) state.control = value;
}

void ReadRegister(uint16_t reg, uint8_t* value) {
  const State& state = Sim();
  if (state.openLpt == 0 || value == nullptr) return;
  switch (reg) {
    case 0:
      *value = state.data;
      break;
    case 1:
      *value = Status();
      break;
    case 2:
      *value = state.control;
      break;
    default:
      return;
  }
  Trace("read %u %02X", reg, *value);
}

}  // extern "C"

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t korvia_portio_load_status(void) {
  return static_cast<uint32_t>(
      std::strtoul(Env("KORVIA_SIMPORT_LOAD_STATUS", "0").c_str(), nullptr, 0));
}

extern "C" __attribute__((visibility("default"))) KorviaPortioEntry korvia_portio_ordinal(
    int ordinal) {
  if (ListHas(Env("KORVIA_SIMPORT_HIDE", ""), ordinal)) return nullptr;
  return korvia::portio::LookUpOrdinal(
      {&OpenDriver, &CloseDriver, &OpenPort, &ClosePort, &ReadRegister, &WriteRegister}, ordinal);
}
