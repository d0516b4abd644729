// Update Programmer Firmware in the window: the menu item runs the update, and the loader's
// progress window keeps Cancel disabled while the programmer's firmware is rewritten. Runs
// offscreen against the in-process simulator; KORVIA_SCREENSHOT_DIR keeps a picture of the
// window half way.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "tests/firmware/update_bench.h"
#include "tests/ui/gui_test_host.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace korvia::testing {
namespace {

TEST(FirmwareWindow, UpdateRunsFromTheMenuWithCancelDisabled) {
  UpdateBench<GuiTestHost> bench(kUsbProgrammer, "PIC18F2550");
  GuiTestHost& host = bench.host;
  AppContext& ctx = bench.ctx;
  TMainForm form(ctx, "", {});
  host.SetMainForm(&form);

  QAction* item = form.findChild<QAction*>("OptionsUpdateProgrammerFirmwareItem");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isEnabled());
  form.SetFirmwareUpdater([&] { bench.Update(); });
  EXPECT_TRUE(item->isEnabled());

  EngineProgressWindow* progress = form.ProgressWindow();
  auto* cancel = progress->findChild<QPushButton*>("CancelBtn");
  ASSERT_NE(cancel, nullptr);
  int loaderCommands = 0;
  int cancelEnabled = 0;
  bench.transport.onSend = [&](const Bytes& command) {
    // Whatever the loader is sent while its progress window is up.
    if (!bench.sim.InLoader() || command.empty() || !progress->isVisible()) return;
    ++loaderCommands;
    if (cancel->isEnabled()) ++cancelEnabled;
    if (loaderCommands == 400) {
      // Escape on the window does not cancel either.
      QTest::keyClick(progress, Qt::Key_Escape);
      if (const char* dir = std::getenv("KORVIA_SCREENSHOT_DIR")) {
        progress->grab().save(QString(dir) + "/firmware-update-progress.png");
      }
    }
  };
  host.answers = {true};
  host.openNames = {std::string(KORVIA_FIRMWARE_DIR) + "/kvup58.hex"};
  item->trigger();

  EXPECT_GT(loaderCommands, 400);
  EXPECT_EQ(cancelEnabled, 0);
  EXPECT_FALSE(ctx.cancel);
  ASSERT_FALSE(host.shown.empty());
  EXPECT_EQ(host.shown.back().second, "Update complete.");
  EXPECT_EQ(bench.FirmwareWord(3), static_cast<uint32_t>(kUsbFirmwareMarker));
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(cancel->isEnabled());  // for the next command
}

}  // namespace
}  // namespace korvia::testing
