// Listing a device library of 1,000 descriptions, and loading one description.
#include <benchmark/benchmark.h>

#include "app/app_context.h"
#include "bench/device_library_fixture.h"
#include "device/device_file.h"
#include "tests/support/quiet_host.h"

namespace korvia {
namespace {

const bench::DeviceLibraryFixture& Library() {
  static const bench::DeviceLibraryFixture library;
  return library;
}

void BM_ListDeviceFiles(benchmark::State& state) {
  testing::QuietHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = Library().Dir();
  for (auto _ : state) {
    ListDeviceFiles(ctx);
    benchmark::DoNotOptimize(ctx.selected.deviceList.data());
  }
  state.counters["devices"] = static_cast<double>(ctx.selected.deviceListCount);
}
BENCHMARK(BM_ListDeviceFiles)->Unit(benchmark::kMillisecond);

void BM_OpenDeviceFile(benchmark::State& state) {
  testing::QuietHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = Library().Dir();
  ctx.selected.deviceBoxText = bench::DeviceLibraryFixture::kLoaded;
  for (auto _ : state) {
    if (!OpenDeviceFile(ctx, false)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(ctx.selected.device.RegionCount);
  }
}
BENCHMARK(BM_OpenDeviceFile)->Unit(benchmark::kMicrosecond);

void BM_ListAndLoad(benchmark::State& state) {
  testing::QuietHost host;
  AppContext ctx(host);
  ctx.ProgramDirectory = Library().Dir();
  for (auto _ : state) {
    ListDeviceFiles(ctx);
    ctx.selected.deviceBoxText = bench::DeviceLibraryFixture::kLoaded;
    OpenDeviceFile(ctx, false);
    benchmark::DoNotOptimize(ctx.selected.device.RegionCount);
  }
}
BENCHMARK(BM_ListAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvia

BENCHMARK_MAIN();
