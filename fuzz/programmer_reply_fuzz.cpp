// Bytes from a hostile or broken programmer into the programmer protocol, through the serial
// transport and the engine, as korvia-cli runs them. Two kinds of programmer, chosen by the first
// input byte:
//   hostile   every byte the program reads is the next input byte, whatever it asked;
//   tampered  the in-process simulator answers, but the input rewrites reply bytes of its choice
//             (three bytes per edit: reply byte number, high then low, and the new value), so
//             the faults reach deep into every operation.
// Time is virtual: a wait moves the clock at once, so a programmer that falls silent costs
// nothing. The first byte also picks the operation (bits 0-2), a 24-bit core (bit 3), the answer
// to every question (bit 5) and the kind (bit 7).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "device/device_file.h"
#include "engine/programmer_stack.h"
#include "link/port_io.h"
#include "link/serial_io.h"
#include "sim/programmer_sim.h"
#include "sim/sim_chip.h"
#include "tests/link/link_fakes.h"
#include "tests/sim/sim_fixtures.h"
#include "tests/support/quiet_host.h"

namespace {

// The mid-range test device with its code cut to 32 words, so one input runs in milliseconds.
korvia::DeviceRecord SmallDevice() {
  korvia::DeviceRecord device = korvia::testing::ParseDevice(korvia::testing::kMidrangeDevice);
  device.Regions[0].Size = 32;
  return device;
}

class VirtualHost : public korvia::testing::QuietHost {
 public:
  void ProcessMessages() override { ++now; }  // every loop moves time on, so every loop ends
  int64_t NowMilliseconds() override { return now; }
  int64_t now = 0;
};

class FuzzedProgrammer : public korvia::SerialIo {
 public:
  FuzzedProgrammer(VirtualHost& host, korvia::sim::ProgrammerSimulator* sim,
                   std::span<const uint8_t> hostile, std::map<uint32_t, uint8_t> edits)
      : host_(host), sim_(sim), hostile_(hostile), edits_(std::move(edits)) {}

  int SioReset(int, int, int) override { return 0; }
  int SioBaud(int, int) override { return 1; }
  int SioDTR(int, int) override { return 1; }
  int SioDone(int) override { return 1; }
  int SioGetc(int) override {
    if (sim_ == nullptr) return next_ < hostile_.size() ? hostile_[next_++] : korvia::kSioNoData;
    if (pending_.empty()) return korvia::kSioNoData;
    const uint8_t byte = pending_.front();
    pending_.pop_front();
    return byte;
  }
  int SioPutc(int port, int byte) override {
    const uint8_t value = static_cast<uint8_t>(byte);
    return SioPuts(port, &value, 1) == 1 ? 0 : korvia::kSioSystemError;
  }
  int SioPuts(int, const uint8_t* buffer, int count) override {
    if (sim_ == nullptr) return count;
    reply_.clear();
    sim_->Receive(std::span(buffer, static_cast<std::size_t>(count)), reply_);
    for (uint8_t byte : reply_) {
      const auto edit = edits_.find(served_++);
      pending_.push_back(edit == edits_.end() ? byte : edit->second);
    }
    return count;
  }
  int SioRxClear(int) override {
    pending_.clear();
    return 0;
  }
  bool WaitReadable(int port, int milliseconds) override {
    if (sim_ == nullptr ? next_ < hostile_.size() : !pending_.empty()) return true;
    Pause(milliseconds);
    (void)port;
    return false;
  }
  void Pause(int milliseconds) override { host_.now += milliseconds; }

 private:
  VirtualHost& host_;
  korvia::sim::ProgrammerSimulator* sim_;
  std::span<const uint8_t> hostile_;
  std::size_t next_ = 0;
  std::map<uint32_t, uint8_t> edits_;
  uint32_t served_ = 0;
  std::vector<uint8_t> reply_;
  std::deque<uint8_t> pending_;
};

// A port-I/O library that is never there: the fuzzed commands all go to COM1.
class NoPortIo final : public korvia::PortIoLibrary {
 public:
  bool Load(const std::string&, korvia::PortLibraryError&) override { return false; }
  void Unload() override {}
  bool IsLoaded() const override { return false; }
  uintptr_t OpenDriver() override { return 0; }
  void CloseDriver(uintptr_t) override {}
  uint32_t OpenPort(int, int) override { return 0; }
  uint32_t ClosePort() override { return 0; }
  void WriteRegister(uint16_t, uint8_t) override {}
  void ReadRegister(uint16_t, uint8_t& value) override { value = 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const bool hostile = (choice & 0x80) != 0;
  const korvia::DeviceRecord device =
      (choice & 0x08) != 0 ? korvia::testing::ParseDevice(korvia::testing::kWideDevice)
                           : SmallDevice();

  std::map<uint32_t, uint8_t> edits;
  if (!hostile) {
    for (std::size_t i = 0; i + 3 <= rest.size(); i += 3) {
      edits[static_cast<uint32_t>(rest[i] << 8 | rest[i + 1])] = rest[i + 2];
    }
  }
  korvia::sim::SimChip chip(device);
  korvia::sim::ProgrammerSimulator sim(chip, korvia::sim::SimSettings{});

  VirtualHost host;
  host.answerYes = (choice & 0x20) != 0;
  korvia::AppContext ctx(host);
  FuzzedProgrammer programmer(host, hostile ? nullptr : &sim, rest, edits);
  ctx.serial = &programmer;
  ctx.selected.device = device;
  ctx.programmer.PortValue = 8;  // COM1
  ctx.ConnectRetryLimitMs = 300;
  for (int r = 0; r < device.RegionCount; ++r) {
    const korvia::RegionRecord& region = device.Regions[static_cast<std::size_t>(r)];
    for (int32_t i = 0; i < region.Size; ++i) {
      ctx.selected.image.WriteWord(region.Address + i, (region.Address + i * 0x35) & region.Mask);
    }
  }
  // COM1 only: the parallel engine's port link is wired but never opened.
  NoPortIo library;
  korvia::PortLink link(ctx, library);
  korvia::ProgrammerStack stack(ctx, link);

  bool done = false;
  const int op = choice & 0x07;
  if (stack.entry.BeginCommand()) {
    switch (op) {
      case 0:
        done = stack.entry.ProgramDevice();
        break;
      case 1:
        done = stack.entry.VerifyDevice();
        break;
      case 2:
        done = stack.entry.ReadDevice();
        break;
      case 3:
        done = stack.entry.BlankCheckDevice(true);
        break;
      case 4:
        done = stack.entry.EraseDevice(true);
        break;
      case 5:
        done = stack.entry.ShowTargetInfo();
        break;
      case 6:
        done = stack.entry.ReadTargetDeviceID() >= 0;
        break;
      default:
        done = stack.entry.RunTarget();
        break;
    }
    stack.entry.EndCommand();
  }
  // A programmer that answers every command as it should is never reported as failing (a verify
  // of an image the erased chip does not hold is the one expected failure).
  if (!hostile && edits.empty() && op != 1 && !done) __builtin_trap();
  return 0;
}
