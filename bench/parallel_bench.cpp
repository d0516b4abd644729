// Program + Verify of a full code image over the parallel port, through the Program command (erase,
// program, verify, configuration last), the parallel engine and the real port-I/O binding, with
// the simulated chip library on LPT1.
//
// Reported per Program: the time, the floor (the sum of every hold the device's programming
// protocol asks for: entry, erase, write and discharge times, and the settle time after each
// transfer) and their ratio. The goal is a ratio of 1.10 or better.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "app/app_context.h"
#include "app/program_commands.h"
#include "cli/cli_host.h"
#include "device/device_file.h"
#include "engine/programmer_stack.h"
#include "link/port_library.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace {

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void BM_ProgramVerifyParallel(benchmark::State& state, const char* device) {
  korvia::testing::TempDir dir;
  setenv("KORVIA_PORTIO", "libkorvia-portio-sim.so", 1);
  setenv("KORVIA_SIM_TARGET", (std::string(device) + ":" + dir.Dir() + "chip.hex").c_str(), 1);

  korvia::cli::CliHost host;
  korvia::AppContext ctx(host);
  korvia::DlPortIoLibrary library;
  korvia::PortLink link(ctx, library);
  korvia::ProgrammerStack stack(ctx, link);
  ctx.links = &link;
  ctx.ProgramDirectory = korvia::testing::BinDir() + "/";
  ctx.selected.deviceBoxText = device;
  ctx.programmer.AutoPort = false;
  ctx.programmer.PortValue = 1;  // LPT1
  if (!korvia::OpenDeviceFile(ctx, false)) {
    state.SkipWithError("device not loaded");
    return;
  }
  // Every code word used, none of them the erased value.
  int code = 0;
  korvia::FindRegion(ctx.selected.device, code, korvia::RegionType::CODE);
  const korvia::RegionRecord& region = ctx.selected.device.Regions[static_cast<std::size_t>(code)];
  for (int32_t i = 0; i < region.Size; ++i) {
    int32_t value = static_cast<int32_t>((static_cast<uint32_t>(i) * 0x9E3779u + 0x1234u) &
                                         static_cast<uint32_t>(region.Mask));
    if (value == region.Mask) value ^= 1;
    ctx.selected.image.WriteWord(korvia::RegionWordAddress(region, i), value);
  }

  double seconds = 0;
  double floor = 0;
  for (auto _ : state) {
    korvia::IcspTiming& timing = stack.parallel.Primitives().Timing();
    timing.ResetRequired();
    const int64_t start = NowNs();
    if (!korvia::ProgramCommand(ctx)) {
      state.SkipWithError("Program failed");
      return;
    }
    seconds += static_cast<double>(NowNs() - start) / 1e9;
    floor += static_cast<double>(timing.RequiredNanoseconds()) / 1e9;
  }
  link.CloseDriver();
  const double runs = static_cast<double>(state.iterations());
  state.counters["words"] = region.Size;
  state.counters["time_s"] = seconds / runs;
  state.counters["floor_s"] = floor / runs;
  state.counters["ratio"] = seconds / floor;
}

BENCHMARK_CAPTURE(BM_ProgramVerifyParallel, PIC16F877A, "PIC16F877A")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramVerifyParallel, PIC18F4550, "PIC18F4550")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramVerifyParallel, dsPIC30F2010, "dsPIC30F2010")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
