// Program + Verify of a full image (every code word used) through the Program command, the
// programmer engine and the real serial library, with korvia-sim on a pseudo-terminal paced as
// a 115200 baud 8N1 line: korvia-cli's path without its process start.
//
// Run at 0 and at 1 ms of latency per turnaround (what a USB serial adapter adds to every reply).
// Reported per Program: bytes each way (counted by the simulator), the time, the wire floor
// (every byte at 11,520 bytes per second, the line never idle) and their ratio; then where the
// time beyond the floor goes, from timestamps of every command written and every reply byte read:
//   host_s  from the last byte of a reply to the next command on its way (the host's turnaround)
//   line_s  from a command written to the last byte of its reply, beyond the wire time of both
//           (pseudo-terminal, simulator and scheduling latency), with its median and tail
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "app/app_context.h"
#include "app/file_commands.h"
#include "app/port_value.h"
#include "app/program_commands.h"
#include "bench/full_image.h"
#include "cli/cli_host.h"
#include "device/device_file.h"
#include "engine/programmer_stack.h"
#include "link/port_io.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "tests/cli/sim_link.h"

namespace {

constexpr double kBytesPerSecond = 11520.0;  // 115200 baud, 10 bits a byte

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The serial library with a timestamp on every command written and every byte read.
class RecordingSerial : public korvia::SerialIo {
 public:
  struct Event {
    int64_t ns;
    int written;  // bytes of a command, 0 for a byte read
  };

  int SioReset(int port, int rx, int tx) override { return serial_.SioReset(port, rx, tx); }
  int SioBaud(int port, int rate) override { return serial_.SioBaud(port, rate); }
  int SioDTR(int port, int command) override { return serial_.SioDTR(port, command); }
  int SioDone(int port) override { return serial_.SioDone(port); }
  int SioGetc(int port) override {
    const int byte = serial_.SioGetc(port);
    if (byte >= 0) events.push_back({NowNs(), 0});
    return byte;
  }
  int SioPutc(int port, int byte) override {
    events.push_back({NowNs(), 1});
    return serial_.SioPutc(port, byte);
  }
  int SioPuts(int port, const uint8_t* buffer, int count) override {
    events.push_back({NowNs(), count});
    return serial_.SioPuts(port, buffer, count);
  }
  int SioRxClear(int port) override { return serial_.SioRxClear(port); }
  bool WaitReadable(int port, int ms) override { return serial_.WaitReadable(port, ms); }
  void Pause(int ms) override { serial_.Pause(ms); }

  std::vector<Event> events;

 private:
  korvia::SioSerialIo serial_;
};

struct Split {
  uint64_t out = 0;
  uint64_t in = 0;
  uint64_t exchanges = 0;
  double host = 0;
  double line = 0;
  std::vector<double> lineEach;  // seconds beyond the wire, one per exchange
};

// Splits the recorded exchanges into wire, line and host time.
Split SplitTime(const std::vector<RecordingSerial::Event>& events) {
  Split split;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].written == 0) continue;
    ++split.exchanges;
    split.out += static_cast<uint64_t>(events[i].written);
    std::size_t last = i;
    while (last + 1 < events.size() && events[last + 1].written == 0) ++last;
    const uint64_t replies = last - i;
    split.in += replies;
    if (replies > 0) {
      const double flight = static_cast<double>(events[last].ns - events[i].ns) / 1e9;
      const double beyond =
          flight - static_cast<double>(events[i].written + replies) / kBytesPerSecond;
      split.line += beyond;
      split.lineEach.push_back(beyond);
      if (last + 1 < events.size()) {
        split.host += static_cast<double>(events[last + 1].ns - events[last].ns) / 1e9;
      }
    }
    i = last;
  }
  return split;
}

// state.range(0): the simulator's latency per turnaround in microseconds (0: a plain serial
// port; 1000: a typical USB serial adapter in low-latency mode).
void BM_ProgramVerifyPaced(benchmark::State& state, const char* device, int words, uint16_t mask) {
  korvia::testing::TempDir dir;
  korvia::testing::LinkedSim sim(dir.Dir() + "com1", dir.Dir() + "chip.hex");
  korvia::testing::MapOnlyCom1(dir.Dir() + "com1");
  if (!sim.Start(device, {"--pace", "--turnaround-us", std::to_string(state.range(0))})) {
    state.SkipWithError("korvia-sim did not start");
    return;
  }

  korvia::cli::CliHost host;
  korvia::AppContext ctx(host);
  RecordingSerial serial;
  korvia::DlPortIoLibrary library;
  korvia::PortLink link(ctx, library);
  korvia::ProgrammerStack stack(ctx, link);
  ctx.serial = &serial;
  ctx.links = &link;
  ctx.ProgramDirectory = korvia::testing::BinDir() + "/";
  ctx.selected.deviceBoxText = device;
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = korvia::kFirstComPort;  // COM1
  ctx.ConnectRetryLimitMs = 5000;
  if (!korvia::OpenDeviceFile(ctx, false) ||
      !korvia::OpenHexFile(ctx, korvia::testing::FullImage(dir, words, mask))) {
    state.SkipWithError("device or image not loaded");
    return;
  }

  Split total;
  double seconds = 0;
  for (auto _ : state) {
    serial.events.clear();
    const int64_t start = NowNs();
    // Erase before programming is on, so every pass starts from an erased chip.
    if (!korvia::ProgramCommand(ctx)) {
      state.SkipWithError("Program failed");
      return;
    }
    seconds += static_cast<double>(NowNs() - start) / 1e9;
    const Split split = SplitTime(serial.events);
    total.out += split.out;
    total.in += split.in;
    total.exchanges += split.exchanges;
    total.host += split.host;
    total.line += split.line;
    total.lineEach.insert(total.lineEach.end(), split.lineEach.begin(), split.lineEach.end());
  }
  sim.Stop();
  const double runs = static_cast<double>(state.iterations());
  const auto& counts = sim.Counts();
  if (counts.received != total.out || counts.sent != total.in) {
    state.SkipWithError("the simulator counted other bytes than the host");
    return;
  }
  const double floor = static_cast<double>(total.out + total.in) / kBytesPerSecond / runs;
  state.counters["bytes_to_prog"] = static_cast<double>(counts.received) / runs;
  state.counters["bytes_from_prog"] = static_cast<double>(counts.sent) / runs;
  state.counters["time_s"] = seconds / runs;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = seconds / runs / floor;
  state.counters["exchanges"] = static_cast<double>(total.exchanges) / runs;
  state.counters["host_s"] = total.host / runs;
  state.counters["line_s"] = total.line / runs;
  state.counters["host_us_each"] = total.host * 1e6 / static_cast<double>(total.exchanges);
  state.counters["line_us_each"] = total.line * 1e6 / static_cast<double>(total.exchanges);
  // The line's median against its tail: a few long stalls weigh more than every usual exchange.
  std::sort(total.lineEach.begin(), total.lineEach.end());
  auto at = [&](double q) {
    const auto index = static_cast<std::size_t>(q * static_cast<double>(total.lineEach.size() - 1));
    return total.lineEach[index] * 1e6;
  };
  state.counters["line_median_us"] = at(0.5);
  state.counters["line_p99_us"] = at(0.99);
  state.counters["line_max_us"] = total.lineEach.back() * 1e6;
}

BENCHMARK_CAPTURE(BM_ProgramVerifyPaced, PIC16F877A, "PIC16F877A", 8192, 0x3FFF)
    ->ArgName("turnaround_us")
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramVerifyPaced, PIC18F4550, "PIC18F4550", 16384, 0xFFFF)
    ->ArgName("turnaround_us")
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
