// Program + Verify of full images through the Program command:
//   UsbProgramVerify     a USB programmer (korvia-sim --usb --pace): one 64-byte report per 1 ms
//                        frame each way, as full-speed HID; the floor is every report the
//                        simulator counted, in and out, at one frame each (an exchange is a
//                        report out and its reply back, one after the other). Goal: 1.2.
//   SerialLoaderProgramVerify  a boot loader on a 115200 baud 8N1 line (korvia-sim --pace);
//                        the floor is every byte each way at 11,520 bytes per second. Goal: 1.10.
//                        A loader that writes word by word answers every word, so each word
//                        also costs the test line's own turnaround (the pseudo-terminal and the
//                        simulator waking up). A bare loop of the same exchange, with no program
//                        logic, measures that turnaround first: line_floor_s adds it to the floor
//                        once per reply-bearing command, and line_ratio is the time over that.
// Reported: time, floor and their ratio, per Program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
#include "link/usb_system.h"
#include "tests/cli/sim_link.h"

namespace {

constexpr double kFrameSeconds = 0.001;
constexpr double kBytesPerSecond = 11520.0;

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The context of one front end with the device and a full image loaded.
struct Front {
  explicit Front(const char* device, int port) : link(ctx, library) {
    ctx.serial = &serial;
    ctx.links = &link;
    ctx.ProgramDirectory = korvia::testing::BinDir() + "/";
    ctx.selected.deviceBoxText = device;
    ctx.programmer.AutoPort = false;
    ctx.programmer.PortValue = port;
    ctx.ConnectRetryLimitMs = 5000;
  }
  bool Load(korvia::testing::TempDir& dir, int words, uint16_t mask) {
    return korvia::OpenDeviceFile(ctx, false) &&
           korvia::OpenHexFile(ctx, korvia::testing::FullImage(dir, words, mask));
  }
  // Seconds per Program over the benchmark's iterations; negative when one failed.
  double Time(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
      const int64_t start = NowNs();
      if (!korvia::ProgramCommand(ctx)) return -1;
      seconds += static_cast<double>(NowNs() - start) / 1e9;
    }
    return seconds / static_cast<double>(state.iterations());
  }

  korvia::cli::CliHost host;
  korvia::AppContext ctx{host};
  korvia::SioSerialIo serial;
  korvia::DlPortIoLibrary library;
  korvia::PortLink link;
};

void Report(benchmark::State& state, double seconds, double floor) {
  state.counters["time_s"] = seconds;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = seconds / floor;
}

void BM_UsbProgramVerify(benchmark::State& state, const char* device, int words, uint16_t mask) {
  korvia::testing::TempDir dir;
  const std::string socket = dir.Dir() + "usb.sock";
  korvia::testing::LinkedSim sim(socket, dir.Dir() + "chip.hex");
  if (!sim.Start(device, {"--usb", "--pace", "--type", "241"})) {
    state.SkipWithError("korvia-sim --usb did not start");
    return;
  }
  setenv("KORVIA_USB_SIM", socket.c_str(), 1);
  Front front(device, korvia::kFirstUsbPort);
  korvia::UsbSystem usb(front.ctx.programmer.UsbLinkCount);
  usb.Start();
  korvia::ProgrammerStack stack(front.ctx, front.link, &usb.Links());
  if (!front.Load(dir, words, mask)) {
    state.SkipWithError("device or image not loaded");
    return;
  }
  const double seconds = front.Time(state);
  sim.Stop();
  unsigned long long in = 0;
  unsigned long long out = 0;
  const std::string& err = sim.Stderr();
  const auto at = err.find("korvia-sim: ");
  if (seconds < 0 || at == std::string::npos ||
      std::sscanf(err.c_str() + at, "korvia-sim: %llu reports received, %llu reports sent", &in,
                  &out) != 2) {
    state.SkipWithError("Program failed or the simulator counted nothing");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["reports_out"] = static_cast<double>(in) / runs;
  state.counters["reports_in"] = static_cast<double>(out) / runs;
  Report(state, seconds, static_cast<double>(in + out) * kFrameSeconds / runs);
}

// Seconds one exchange of a four-byte command and its one-byte reply takes beyond its wire time,
// through the simulator's line with no program logic in between; negative on a failure.
constexpr int kBareExchanges = 2000;

double LineTurnaroundSeconds(const std::string& link) {
  constexpr int kExchanges = kBareExchanges;
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  const uint8_t address[4] = {'a', 0, 0, 0};  // answered by one acknowledge byte
  bool ok = true;
  const int64_t start = NowNs();
  for (int i = 0; i < kExchanges && ok; ++i) {
    ok = write(fd, address, sizeof address) == static_cast<ssize_t>(sizeof address);
    pollfd ready{fd, POLLIN, 0};
    uint8_t reply = 0;
    ok = ok && poll(&ready, 1, 2000) == 1 && read(fd, &reply, 1) == 1;
  }
  const double seconds = static_cast<double>(NowNs() - start) / 1e9;
  close(fd);
  if (!ok) return -1;
  return seconds / kExchanges - 5.0 / kBytesPerSecond;
}

void BM_SerialLoaderProgramVerify(benchmark::State& state, const char* device,
                                  const char* loaderType, int words, uint16_t mask) {
  korvia::testing::TempDir dir;
  korvia::testing::LinkedSim sim(dir.Dir() + "com1", dir.Dir() + "chip.hex");
  korvia::testing::MapOnlyCom1(dir.Dir() + "com1");
  if (!sim.Start(device, {"--pace", "--type", loaderType})) {
    state.SkipWithError("korvia-sim did not start");
    return;
  }
  // The bare loop runs before and after the Programs, so a change in the machine's load during
  // the run shows in its mean.
  const double turnaroundBefore = LineTurnaroundSeconds(dir.Dir() + "com1");
  Front front(device, korvia::kFirstComPort);
  korvia::ProgrammerStack stack(front.ctx, front.link);
  if (!front.Load(dir, words, mask)) {
    state.SkipWithError("device or image not loaded");
    return;
  }
  const double seconds = front.Time(state);
  const double turnaroundAfter = LineTurnaroundSeconds(dir.Dir() + "com1");
  sim.Stop();
  if (turnaroundBefore < 0 || turnaroundAfter < 0) {
    state.SkipWithError("the bare exchange loop got no answer");
    return;
  }
  const double turnaround = (turnaroundBefore + turnaroundAfter) / 2;
  const auto& counts = sim.Counts();
  if (seconds < 0 || counts.received == 0) {
    state.SkipWithError("Program failed or the simulator counted nothing");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  // The simulator also counted the bare loops: four bytes in and one out per exchange.
  const uint64_t received = counts.received - 2 * 4 * kBareExchanges;
  const uint64_t sent = counts.sent - 2 * kBareExchanges;
  state.counters["bytes_to_loader"] = static_cast<double>(received) / runs;
  state.counters["bytes_from_loader"] = static_cast<double>(sent) / runs;
  const double floor = static_cast<double>(received + sent) / kBytesPerSecond / runs;
  Report(state, seconds, floor);
  // Every command but the bare-loop's own addresses and a run command is answered.
  uint64_t answered = 0;
  for (const auto& [letter, count] : counts.commands) {
    if (letter != 'g') answered += count;
  }
  answered -= std::min<uint64_t>(answered, 2 * kBareExchanges);  // the bare loops' own
  const double lineFloor = floor + static_cast<double>(answered) / runs * turnaround;
  state.counters["turnaround_us"] = turnaround * 1e6;
  state.counters["turnaround_before_us"] = turnaroundBefore * 1e6;
  state.counters["turnaround_after_us"] = turnaroundAfter * 1e6;
  state.counters["line_floor_s"] = lineFloor;
  state.counters["line_ratio"] = seconds / lineFloor;
}

BENCHMARK_CAPTURE(BM_UsbProgramVerify, PIC16F877A, "PIC16F877A", 8192, 0x3FFF)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_UsbProgramVerify, PIC18F4550, "PIC18F4550", 16384, 0xFFFF)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// A loader in the target whose type is its device ID over 16, and the USB loader type on a line.
BENCHMARK_CAPTURE(BM_SerialLoaderProgramVerify, PIC16F877A, "PIC16F877A", "0xE2", 8192, 0x3FFF)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SerialLoaderProgramVerify, PIC18F4550, "PIC18F4550", "239", 16384, 0xFFFF)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
