// Fakes of the two link seams for the core's link logic: serial ports whose bytes arrive at set
// times on the ScriptedHost's clock (waits move that clock instead of sleeping), and a port-I/O
// library with a scriptable parallel port.
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/port_io.h"
#include "link/serial_io.h"
#include "tests/support/scripted_host.h"

namespace korvia::testing {

struct FakeSerialPort {
  bool exists = true;   // SioReset opens it
  int resetResult = 0;  // what SioReset returns when it opens
  bool busy = false;    // another program holds it: SioReset fails with EBUSY and keeps nothing
  std::deque<std::pair<int64_t, uint8_t>> incoming;  // (arrival time, byte)
  // Called for each byte written, with the port and the time: a scripted peer.
  std::function<void(FakeSerialPort&, uint8_t, int64_t)> peer;
  std::vector<uint8_t> written;
  bool open = false;

  void Arrive(int64_t at, uint8_t byte) { incoming.emplace_back(at, byte); }
  // A peer that answers '*' with 'n' after `delayMs`.
  void AnswerAttention(int64_t delayMs) {
    peer = [delayMs](FakeSerialPort& port, uint8_t byte, int64_t now) {
      if (byte == '*') port.Arrive(now + delayMs, 'n');
    };
  }
};

class FakeSerialIo : public SerialIo {
 public:
  explicit FakeSerialIo(ScriptedHost& host) : host_(host) {}

  int SioReset(int port, int rxQueue, int txQueue) override {
    Log("SioReset " + std::to_string(port) + " " + std::to_string(rxQueue) + " " +
        std::to_string(txQueue));
    const auto found = ports.find(port);
    lastError = found == ports.end() || !found->second.exists ? ENOENT : EBUSY;
    if (found == ports.end() || !found->second.exists || found->second.busy) {
      return kSioSystemError;
    }
    FakeSerialPort& p = found->second;
    p.open = true;  // a failing reset still holds the port, as the real library does
    return p.resetResult;
  }
  int SioBaud(int port, int rate) override {
    Log("SioBaud " + std::to_string(port) + " " + std::to_string(rate));
    return Open(port) ? 1 : kSioNotOpen;
  }
  int SioDTR(int port, int command) override {
    Log("SioDTR " + std::to_string(port) + " " + std::string(1, static_cast<char>(command)));
    return Open(port) ? 1 : kSioNotOpen;
  }
  int SioDone(int port) override {
    Log("SioDone " + std::to_string(port));
    if (!Open(port)) return kSioNotOpen;
    ports[port].open = false;
    return 1;
  }
  int SioGetc(int port) override {
    ++getcCalls;
    if (!Open(port)) return kSioNotOpen;
    auto& incoming = ports[port].incoming;
    if (incoming.empty() || incoming.front().first > host_.now) return kSioNoData;
    const uint8_t byte = incoming.front().second;
    incoming.pop_front();
    return byte;
  }
  int SioPutc(int port, int byte) override {
    const uint8_t value = static_cast<uint8_t>(byte);
    return SioPuts(port, &value, 1) == 1 ? 0 : kSioSystemError;
  }
  int SioPuts(int port, const uint8_t* buffer, int count) override {
    if (!Open(port)) return kSioNotOpen;
    FakeSerialPort& p = ports[port];
    for (int i = 0; i < count; ++i) {
      p.written.push_back(buffer[i]);
      if (p.peer) p.peer(p, buffer[i], host_.now);
    }
    return count;
  }
  int SioRxClear(int port) override {
    Log("SioRxClear " + std::to_string(port));
    if (!Open(port)) return kSioNotOpen;
    auto& incoming = ports[port].incoming;
    while (!incoming.empty() && incoming.front().first <= host_.now) incoming.pop_front();
    return 0;
  }
  bool WaitReadable(int port, int milliseconds) override {
    ++waits;
    longestWait = std::max(longestWait, milliseconds);
    if (!Open(port)) {
      host_.now += milliseconds;
      return false;
    }
    auto& incoming = ports[port].incoming;
    if (!incoming.empty() && incoming.front().first <= host_.now + milliseconds) {
      host_.now = std::max(host_.now, incoming.front().first);
      return true;
    }
    host_.now += milliseconds;
    return false;
  }
  void Pause(int milliseconds) override {
    ++pauses;
    longestWait = std::max(longestWait, milliseconds);
    host_.now += milliseconds;
  }

  int SioWinError() override { return lastError; }
  std::string DeviceName(int port) override { return "/dev/fake" + std::to_string(port); }

  bool Open(int port) { return ports.count(port) != 0 && ports[port].open; }

  std::map<int, FakeSerialPort> ports;
  std::vector<std::string> calls;  // reset, baud, DTR, done and clear calls in order
  int getcCalls = 0;
  int waits = 0;
  int pauses = 0;
  int longestWait = 0;
  int lastError = 0;

 private:
  void Log(const std::string& call) { calls.push_back(call); }
  ScriptedHost& host_;
};

// How a fake parallel port's status bit 6 answers the data register.
enum class DataIn { FollowsBit0, InvertedBit0, StuckHigh, StuckLow, SettlesLate };

class FakePortIo : public PortIoLibrary {
 public:
  bool Load(const std::string& directory, PortLibraryError& error) override {
    ++loads;
    loadedFrom = directory;
    if (loadError.code != 0) {
      error = loadError;
      return false;
    }
    loaded = true;
    return true;
  }
  void Unload() override {
    ++unloads;
    loaded = false;
  }
  bool IsLoaded() const override { return loaded; }

  uintptr_t OpenDriver() override {
    ++driverOpens;
    return driverHandle;
  }
  void CloseDriver(uintptr_t handle) override { closedDriverHandles.push_back(handle); }
  uint32_t OpenPort(int port, int mode) override {
    openedPorts.push_back(port);
    (void)mode;
    if (busyPorts.count(port) != 0) return kPortLibraryPortBusy;
    if (existingPorts.count(port) == 0) return 0x100;  // only the low byte counts
    openPort = port;
    return 1;
  }
  uint32_t ClosePort() override {
    ++closes;
    const bool wasOpen = openPort != 0;
    openPort = 0;
    return wasOpen ? 1 : 0;
  }
  void WriteRegister(uint16_t reg, uint8_t value) override {
    writes.emplace_back(reg, value);
    if (reg == 0) data = value;
  }
  void ReadRegister(uint16_t reg, uint8_t& value) override {
    reads.push_back(reg);
    if (reg == 0) value = data;
    if (reg != 1) return;
    bool bit = false;
    switch (openPort == programmerPort ? dataIn : DataIn::StuckHigh) {
      case DataIn::FollowsBit0:
        bit = (data & 1) != 0;
        break;
      case DataIn::InvertedBit0:
        bit = (data & 1) == 0;
        break;
      case DataIn::StuckHigh:
        bit = true;
        break;
      case DataIn::StuckLow:
        bit = false;
        break;
      case DataIn::SettlesLate:
        bit = statusReads++ > 0;
        break;  // low once, then high
    }
    value = static_cast<uint8_t>(0x87 | (bit ? 0x40 : 0));
  }

  // The data-register values written, in order.
  std::vector<uint8_t> DataWrites() const {
    std::vector<uint8_t> values;
    for (const auto& [reg, value] : writes) {
      if (reg == 0) values.push_back(value);
    }
    return values;
  }

  PortLibraryError loadError;  // code 0: loads
  uintptr_t driverHandle = 0x77;
  std::set<int> existingPorts;
  std::set<int> busyPorts;  // held by another program
  int programmerPort = 0;
  DataIn dataIn = DataIn::FollowsBit0;

  bool loaded = false;
  int loads = 0;
  int unloads = 0;
  int driverOpens = 0;
  int closes = 0;
  int openPort = 0;
  uint8_t data = 0;
  int statusReads = 0;
  std::string loadedFrom;
  std::vector<uintptr_t> closedDriverHandles;
  std::vector<int> openedPorts;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  std::vector<uint16_t> reads;
};

}  // namespace korvia::testing
