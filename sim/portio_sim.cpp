// The simulator port-I/O library: the shape of the real one (portio/korvia_portio.h) with no
// hardware behind it. The programmer's port carries a simulated target chip when one is named;
// without one the lines float and the data-in line follows data out, which is what a programmer
// with nothing on its lines shows (and all the presence test needs). Set up by environment
// variables, read when the driver is opened:
//   KORVIA_SIMPORT_LOAD_STATUS=CODE  refuse to load with that code (e.g. 0xFFFF0030)
//   KORVIA_SIMPORT_DRIVER=0          the driver does not open
//   KORVIA_SIMPORT_PORTS=1,3         the LPT ports that exist (default 1)
//   KORVIA_SIMPORT_PROGRAMMER=N      the LPT port with the programmer (default 1; 0 none)
//   KORVIA_SIMPORT_INVERT=1          the programmer's data-in line is inverted
//   KORVIA_SIMPORT_BUSY=2            LPT ports that another program holds
//   KORVIA_SIMPORT_HIDE=3,8          withhold these ordinals
//   KORVIA_SIMPORT_TRACE=FILE        append every call to FILE, one line each
// The target chip (see sim/README.md):
//   KORVIA_SIM_TARGET=DEVICE[:STATE.hex]  the device (a name looked up beside this library, or a
//                                    .qdf path) and its memory, read at start when the file
//                                    exists and written back when the driver closes; one
//                                    chip on one bench: while a process holds it (from opening
//                                    the driver to closing it), the programmer's port is busy
//                                    to every other process that names the same state file
//   KORVIA_SIM_LOG=FILE              append every timing or protocol violation to FILE
//   KORVIA_SIM_DEVICE_ID=ID          the chip reports this device ID
//   KORVIA_SIM_STUCK=REGION[:BITS[:LEVEL]]  bits (default 0x0001) of every word of REGION
//                                    (CODE, DATA, UID, CONFIG, CALIB) stuck at LEVEL (default 1)
//   KORVIA_SIM_NO_VPP=1              the programming voltage never reaches the chip
//   KORVIA_SIM_CALIBRATION=V         the factory calibration word
//   KORVIA_SIM_CLOCK=manual          for tests that load this library themselves: the chip's
//                                    clock stands still and moves only by
//                                    korvia_sim_advance_clock, so a hold is exactly as long as
//                                    the test says, however the machine schedules it
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "portio/korvia_portio.h"
#include "portio/portio_ordinals.h"
#include "sim/pin_chip.h"
#include "sim/sim_hex.h"
#include "sim/sim_options.h"

namespace {

using korvia::sim::PinChip;
using korvia::sim::PinChipOptions;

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

void AppendLine(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "a")) {
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

// The directory this library was loaded from: device names are looked up there.
std::string LibraryDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return ".";
  }
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

double NowMicroseconds() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

std::optional<korvia::RegionType> RegionNamed(const std::string& name) {
  using korvia::RegionType;
  for (RegionType type : {RegionType::CODE, RegionType::DATA, RegionType::UID, RegionType::CONFIG,
                          RegionType::CALIB, RegionType::DID}) {
    if (korvia::RegionTypeName(type) == name) return type;
  }
  return std::nullopt;
}

struct State {
  bool driverOpen = false;
  int openLpt = 0;  // 1-3, 0 when no port is open
  uint8_t data = 0;
  uint8_t control = 0;
  int programmerLpt = 1;
  bool invert = false;
  std::string tracePath;
  std::string logPath;
  std::unique_ptr<PinChip> chip;
  std::string statePath;
  bool manualClock = false;
  double manualNow = 0;
  int stateLock = -1;     // held on STATE.hex.lock while this process has the chip
  bool chipBusy = false;  // another process has the chip: the programmer's port is busy

  ~State() { ReleaseChip(); }

  double Now() const { return manualClock ? manualNow : NowMicroseconds(); }

  // The data register keeps its last value after the program lets go of the port, so what the
  // programmer left on the lines stays on the chip: a target left powered by the programmer,
  // with the programming voltage on MCLR or in programming mode is a programmer's fault.
  void CheckLinesLeft() const {
    if (!chip) return;
    if (const char* held = chip->HeldByLines()) {
      char line[128];
      std::snprintf(line, sizeof line, "driver closed with the target %s (lines %02X)", held,
                    static_cast<unsigned>(chip->Lines()));
      Log(line);
    }
  }

  // The driver closes or the library is unloaded: the lines left are checked, the chip is
  // written back and another process may have it.
  void ReleaseChip() {
    CheckLinesLeft();
    SaveChip();
    if (stateLock >= 0) close(stateLock);
    stateLock = -1;
    chipBusy = false;
  }

  // The chip's state file is the chip itself: one process at a time. False when another
  // process holds it.
  bool LockChip(const std::string& path) {
    stateLock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (stateLock < 0) return true;  // a directory that takes no lock file: nothing to share
    if (flock(stateLock, LOCK_EX | LOCK_NB) == 0) return true;
    close(stateLock);
    stateLock = -1;
    return false;
  }

  void Log(const std::string& line) const {
    AppendLine(logPath, line);
    if (logPath.empty()) std::fprintf(stderr, "korvia-portio-sim: %s\n", line.c_str());
  }

  // Writes the chip's memory back to its state file, whole or not at all.
  void SaveChip() {
    if (!chip || statePath.empty()) return;
    const std::string temporary = statePath + ".part" + std::to_string(getpid());
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << korvia::sim::ChipHex(chip->Memory());
      if (!out.flush()) {
        Log("cannot write " + temporary);
        return;
      }
    }
    if (std::rename(temporary.c_str(), statePath.c_str()) != 0) {
      Log("cannot replace " + statePath);
    }
  }

  void LoadChip() {
    const std::string target = Env("KORVIA_SIM_TARGET", "");
    if (target.empty()) return;
    const std::size_t colon = target.find(':');
    const std::string deviceName = target.substr(0, colon);
    statePath = colon == std::string::npos ? "" : target.substr(colon + 1);
    struct stat info {};
    if (!statePath.empty() && ::stat(statePath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      // A FIFO or a device (/dev/zero) would never end a read; nothing is made beside it either.
      Log(statePath + " is not a regular file; the chip's state is not kept");
      statePath.clear();
    }
    if (!statePath.empty() && !LockChip(statePath)) {
      Log(statePath + " is in use by another process");
      chipBusy = true;
      statePath.clear();
      return;
    }

    korvia::DeviceRecord device;
    std::string error;
    std::vector<std::string> warnings;
    if (!korvia::sim::LoadSimDevice(deviceName, LibraryDirectory(), device, error, warnings)) {
      Log("no chip: " + error);
      statePath.clear();
      return;
    }
    PinChipOptions options;
    const std::string id = Env("KORVIA_SIM_DEVICE_ID", "");
    if (!id.empty()) options.deviceId = static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 0));
    const std::string calibration = Env("KORVIA_SIM_CALIBRATION", "");
    if (!calibration.empty()) {
      options.calibration = static_cast<uint32_t>(std::strtoul(calibration.c_str(), nullptr, 0));
    }
    options.vppMissing = Env("KORVIA_SIM_NO_VPP", "0") == "1";
    const std::string stuck = Env("KORVIA_SIM_STUCK", "");
    if (!stuck.empty()) {
      std::vector<std::string> parts;
      std::stringstream fields(stuck);
      for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
      options.stuckRegion = RegionNamed(parts[0]);
      if (!options.stuckRegion) Log("KORVIA_SIM_STUCK names no region: " + parts[0]);
      options.stuckBits =
          parts.size() > 1 ? static_cast<uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 0)) : 1;
      options.stuckHigh = parts.size() < 3 || parts[2] != "0";
    }
    manualClock = Env("KORVIA_SIM_CLOCK", "") == "manual";
    manualNow = 0;
    chip = std::make_unique<PinChip>(
        device, options, [this] { return Now(); }, [this](const std::string& text) { Log(text); });
    if (statePath.empty()) return;
    std::ifstream in(statePath, std::ios::binary);
    if (!in) return;  // a new chip: its state file is written at exit
    std::stringstream text;
    text << in.rdbuf();
    if (!korvia::sim::LoadChipHex(chip->Memory(), text.str(), error)) {
      // Keep the file as it is for the user to look at; this run starts from a blank chip.
      Log(statePath + ": " + error + "; starting blank and leaving the file alone");
      statePath.clear();
    }
  }
};

// One per loaded library; its destructor writes the chip's state back when the library unloads.
State gState;

State& Sim() {
  return gState;
}

void Trace(const char* format, unsigned a, unsigned b) {
  const State& state = Sim();
  if (state.tracePath.empty()) return;
  char line[64];
  std::snprintf(line, sizeof line, format, a, b);
  AppendLine(state.tracePath, line);
}

bool ProgrammerOpen() {
  const State& state = Sim();
  return state.openLpt != 0 && state.programmerLpt == state.openLpt;
}

uint8_t Status() {
  const State& state = Sim();
  if (!ProgrammerOpen()) return 0x7F;
  // The data line is shared: the programmer's data bit, pulled low by the chip when it drives 0.
  bool bit = (state.data & 0x01) != 0;
  if (state.chip && !state.chip->DataOut()) bit = false;
  if (state.invert) bit = !bit;
  return static_cast<uint8_t>(0x87 | (bit ? 0x40 : 0x00));
}

extern "C" {

uintptr_t OpenDriver(void) {
  State& state = Sim();
  state.tracePath = Env("KORVIA_SIMPORT_TRACE", "");
  Trace("open-driver", 0, 0);
  if (Env("KORVIA_SIMPORT_DRIVER", "1") == "0") return 0;
  if (!state.driverOpen) {
    state.programmerLpt =
        static_cast<int>(std::strtol(Env("KORVIA_SIMPORT_PROGRAMMER", "1").c_str(), nullptr, 0));
    state.invert = Env("KORVIA_SIMPORT_INVERT", "0") == "1";
    state.logPath = Env("KORVIA_SIM_LOG", "");
    state.LoadChip();
  }
  state.driverOpen = true;
  return 0x5A;
}

int CloseDriver(uintptr_t handle) {
  Trace("close-driver %u", static_cast<unsigned>(handle), 0);
  State& state = Sim();
  state.ReleaseChip();
  state.chip.reset();
  state.statePath.clear();
  state.driverOpen = false;
  state.openLpt = 0;
  state.data = 0;
  state.control = 0;
  return 1;
}

int OpenPort(int port, int mode) {
  Trace("open-port %u %u", static_cast<unsigned>(port), static_cast<unsigned>(mode));
  State& state = Sim();
  const int lpt = port == 1 ? 1 : port == 2 ? 2 : port == 4 ? 3 : 0;
  if (!state.driverOpen || lpt == 0 || !ListHas(Env("KORVIA_SIMPORT_PORTS", "1"), lpt)) return 0;
  if (ListHas(Env("KORVIA_SIMPORT_BUSY", ""), lpt)) return KORVIA_PORTIO_PORT_BUSY;
  if (state.chipBusy && lpt == state.programmerLpt) return KORVIA_PORTIO_PORT_BUSY;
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
  State& state = Sim();
  if (!state.tracePath.empty()) Trace("write %u %02X", reg, value);
  if (state.openLpt == 0) return;
  if (reg == 0) {
    state.data = value;
    if (state.chip && state.programmerLpt == state.openLpt) state.chip->Drive(value);
  }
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

// With KORVIA_SIM_CLOCK=manual, the only way the chip's time passes.
extern "C" __attribute__((visibility("default"))) void korvia_sim_advance_clock(
    double microseconds) {
  if (microseconds > 0) Sim().manualNow += microseconds;
}

extern "C" __attribute__((visibility("default"))) KorviaPortioEntry korvia_portio_ordinal(
    int ordinal) {
  if (ListHas(Env("KORVIA_SIMPORT_HIDE", ""), ordinal)) return nullptr;
  return korvia::portio::LookUpOrdinal(
      {&OpenDriver, &CloseDriver, &OpenPort, &ClosePort, &ReadRegister, &WriteRegister}, ordinal);
}
