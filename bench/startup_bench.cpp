// Start-up to a shown main window, offscreen: the window is built, the start-up routine runs with
// a device library of 1,000 descriptions, and the window is on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>

#include "app/app_context.h"
#include "app/startup.h"
#include "bench/device_library_fixture.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace korvia {
namespace {

// The real Qt host without boxes (an unattended run shows none either).
class BenchHost : public QtHost {
 public:
  bool ShowMessageBox(MessageKind, const std::string&) override { return false; }
  void MessageSuppressed(MessageKind, const std::string&) override {}
  bool AcquireInstanceLock(const std::string&) override { return true; }
};

void BM_StartupToShownWindow(benchmark::State& state) {
  static const bench::DeviceLibraryFixture library;
  const std::vector<std::string> words{"-n", "-q2",
                                       std::string("-d") + bench::DeviceLibraryFixture::kLoaded};
  for (auto _ : state) {
    BenchHost host;
    AppContext ctx(host);
    TMainForm form(ctx, library.Dir() + "korvia", words);
    host.SetMainForm(&form);
    if (!RunStartup(ctx, library.Dir() + "korvia", words)) state.SkipWithError("start-up failed");
    QCoreApplication::processEvents();
    if (!form.isVisible() ||
        ctx.selected.deviceListCount != bench::DeviceLibraryFixture::kDevices) {
      state.SkipWithError("window not shown");
    }
  }
}
BENCHMARK(BM_StartupToShownWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvia

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application object is part of start-up too: time it once.
  const auto before = std::chrono::steady_clock::now();
  QApplication application(argc, argv);
  const auto after = std::chrono::steady_clock::now();
  std::printf("QApplication construction: %.2f ms\n",
              std::chrono::duration<double, std::milli>(after - before).count());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
