// The serial link's costs as the programmer protocol will see them: one set-address command and
// its acknowledge through the real serial library, a pseudo-terminal and korvia-sim (median and
// p99 of the host-side round trip, unpaced and paced at 115200 baud), and the CPU time the core's
// byte wait uses while it waits out a 2000 ms time-out on a silent line.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/app_context.h"
#include "engine/protocol/serial_wait.h"
#include "link/port_io.h"
#include "link/port_library.h"
#include "link/serial_bytes.h"
#include "link/sio.h"
#include "tests/sim/sim_process.h"
#include "tests/support/quiet_host.h"
#include "tests/support/temp_dir.h"

namespace {

using korvia::testing::PtyPair;
using korvia::testing::SimProcess;

// A context with COM1 open on `path`.
struct Session {
  explicit Session(const std::string& path) : ctx(host), link(ctx, library) {
    setenv("KORVIA_COM_SCAN", "0", 1);
    setenv("KORVIA_COM1", path.c_str(), 1);
    ctx.serial = &serial;
    ctx.programmer.PortValue = 8;
    open = link.OpenLink();
  }
  ~Session() { link.CloseLink(); }
  korvia::testing::QuietHost host;
  korvia::SioSerialIo serial;
  korvia::DlPortIoLibrary library;
  korvia::AppContext ctx;
  korvia::PortLink link;
  bool open = false;
};

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_SetAddressRoundTrip(benchmark::State& state) {
  korvia::testing::TempDir dir;
  const auto device = dir.Write("D.qdf", "CoreType=14\nRegion=CODE\nSize=0x400\nMask=0x3FFF\n");
  std::vector<std::string> args{"--device", device.string()};
  if (state.range(0) > 0) args.push_back("--pace=" + std::to_string(state.range(0)));
  SimProcess sim(args);
  if (!sim.Started()) {
    state.SkipWithError("korvia-sim did not start");
    return;
  }
  Session session(sim.Path());
  if (!session.open) {
    state.SkipWithError("cannot open the simulator's port");
    return;
  }
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  uint8_t low = 0;
  for (auto _ : state) {
    const uint8_t command[4] = {'a', low++, 0x00, 0x00};
    const auto start = std::chrono::steady_clock::now();
    korvia::PutSerialBytes(session.ctx, command);
    session.ctx.Timer1.Restart(2000);
    const int ack = korvia::WaitForSerialByte(session.ctx);
    const auto end = std::chrono::steady_clock::now();
    if (ack != 0) {
      state.SkipWithError("no acknowledge");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_SetAddressRoundTrip)
    ->Arg(0)
    ->Arg(115200)
    ->Iterations(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_CpuWhileWaiting(benchmark::State& state) {
  PtyPair silent;
  Session session(silent.Path());
  if (!session.open) {
    state.SkipWithError("cannot open a silent port");
    return;
  }
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    session.ctx.Timer1.Restart(2000);
    benchmark::DoNotOptimize(korvia::WaitForSerialByte(session.ctx));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuSeconds() - cpuStart;
  }
  state.counters["wait_ms"] = wall * 1000 / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_CpuWhileWaiting)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
