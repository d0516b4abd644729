// The File menu of the main window: its items run the file commands and show the recent files,
// and a file dropped on the window opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <memory>

#include "app/app_context.h"
#include "app/file_commands.h"
#include "tests/support/hex_test_support.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace korvia::testing {
namespace {

struct MainWindowFixture {
  MainWindowFixture() {
    dir.Write("TESTDEV.qdf", kCore14Device);
    ctx.ProgramDirectory = dir.Dir();
    ctx.selected.deviceBoxText = "TESTDEV";
    OpenDeviceFile(ctx, false);
    form = std::make_unique<TMainForm>(ctx, dir.Dir() + "korvia", std::vector<std::string>{});
    host.SetMainForm(form.get());
  }
  ~MainWindowFixture() { host.SetMainForm(nullptr); }

  QAction* Item(const char* name) const { return form->findChild<QAction*>(name); }
  std::string HexFile(const std::string& name) {
    return dir.Write(name, ":020000000A28CC\r\n:00000001FF\r\n").string();
  }

  TempDir dir;
  QtHost host;
  AppContext ctx{host};
  std::unique_ptr<TMainForm> form;
};

TEST(FileMenuWindow, ItemsAreEnabledAndRecentEntriesHiddenAtFirst) {
  MainWindowFixture f;
  for (const char* name : {"FileNewItem", "FileOpenItem", "FileSaveItem", "FileSaveAsItem",
                           "FileSaveForRamblerAsItem", "OpenButton", "SaveButton"}) {
    ASSERT_NE(f.Item(name), nullptr) << name;
    EXPECT_TRUE(f.Item(name)->isEnabled()) << name;
  }
  for (const char* name : {"FileRecentSeparator", "FileRecent1Item", "FileRecent2Item",
                           "FileRecent3Item", "FileRecent4Item"}) {
    EXPECT_FALSE(f.Item(name)->isVisible()) << name;
  }
}

TEST(FileMenuWindow, RecentEntriesShowOpenedFilesAndOpenThem) {
  MainWindowFixture f;
  const std::string a = f.HexFile("R&D.hex");
  const std::string b = f.HexFile("b.hex");
  ASSERT_TRUE(OpenHexFile(f.ctx, a));
  ASSERT_TRUE(OpenHexFile(f.ctx, b));
  EXPECT_TRUE(f.Item("FileRecentSeparator")->isVisible());
  EXPECT_EQ(f.Item("FileRecent1Item")->text().toStdString(), b);
  EXPECT_EQ(f.Item("FileRecent2Item")->text().replace("&&", "&").toStdString(), a);
  EXPECT_FALSE(f.Item("FileRecent3Item")->isVisible());
  EXPECT_EQ(f.form->windowTitle().toStdString(), MainWindowTitle("Korvia", b));

  f.Item("FileRecent2Item")->trigger();
  EXPECT_EQ(f.ctx.files.currentFile, a);
  EXPECT_EQ(f.Item("FileRecent1Item")->text().replace("&&", "&").toStdString(), a);

  f.Item("FileNewItem")->trigger();
  EXPECT_EQ(f.form->windowTitle().toStdString(), "Korvia");
  EXPECT_EQ(f.ctx.files.currentFile, "");
}

TEST(FileMenuWindow, SaveWritesTheCurrentFile) {
  MainWindowFixture f;
  const std::string path = f.HexFile("save.hex");
  ASSERT_TRUE(OpenHexFile(f.ctx, path));
  f.ctx.selected.image.WriteWord(1, 0x3FFF);
  f.Item("SaveButton")->trigger();
  EXPECT_EQ(ReadText(path),
            ":020000040000FA\r\n:040000000A28FF3F8C\r\n:020000040000FA\r\n:02400E00FF3F72\r\n"
            ":00000001FF\r\n");
}

TEST(FileMenuWindow, DroppedHexFileOpensOnlyWhenFirst) {
  MainWindowFixture f;
  f.host.AcceptFileDrops();
  EXPECT_TRUE(f.form->acceptDrops());
  const std::string hex = f.HexFile("dropped.hex");
  const std::string text = f.dir.Write("notes.txt", "text").string();

  auto drop = [&](const std::vector<std::string>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files)
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
    data.setUrls(urls);
    // The drop goes to the widget that accepted the drag when it entered.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.form.get(), &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.form.get(), &event);
    QCoreApplication::processEvents();
    return enter.isAccepted() && event.isAccepted();
  };

  EXPECT_TRUE(drop({text, hex}));
  EXPECT_EQ(f.ctx.files.currentFile, "");
  EXPECT_TRUE(drop({hex, text}));
  EXPECT_EQ(f.ctx.files.currentFile, hex);
  EXPECT_EQ(f.form->windowTitle().toStdString(), MainWindowTitle("Korvia", hex));
}

}  // namespace
}  // namespace korvia::testing
