// The installer's dialog: each button runs its action once and shows its one message in a box
// titled with the installer's name; the dialog stays open until Exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "installer/access_installer.h"
#include "ui/installer_dialog.h"

namespace korvia {
namespace {

struct Box {
  std::string title;
  std::string text;
  QMessageBox::Icon icon;
};

// Closes every message box as it opens and records it.
class BoxCatcher {
 public:
  BoxCatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
        box->accept();
      }
    });
    timer_.start();
  }
  std::vector<Box> boxes;

 private:
  QTimer timer_;
};

TEST(InstallerDialog, EachButtonRunsOnceAndShowsOneMessage) {
  int installs = 0;
  int removes = 0;
  InstallerDialog dialog(
      [&] {
        ++installs;
        return installer::Outcome{true, installer::kInstalled};
      },
      [&] {
        ++removes;
        return installer::Outcome{false, installer::kNotInstalled};
      });
  dialog.show();
  BoxCatcher catcher;

  QTest::mouseClick(dialog.installButton(), Qt::LeftButton);
  QTest::mouseClick(dialog.removeButton(), Qt::LeftButton);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(removes, 1);
  ASSERT_EQ(catcher.boxes.size(), 2u);
  EXPECT_EQ(catcher.boxes[0].title, installer::kInstallerName);
  EXPECT_EQ(catcher.boxes[0].text, installer::kInstalled);
  EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(catcher.boxes[1].title, installer::kInstallerName);
  EXPECT_EQ(catcher.boxes[1].text, installer::kNotInstalled);
  EXPECT_EQ(catcher.boxes[1].icon, QMessageBox::Warning);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.isEnabled());

  QTest::mouseClick(dialog.aboutButton(), Qt::LeftButton);
  ASSERT_EQ(catcher.boxes.size(), 3u);
  EXPECT_EQ(catcher.boxes[2].title, "About Korvia Installer");
  EXPECT_EQ(catcher.boxes[2].text, "Orvane Korvia Installer Version 1.0");

  QTest::mouseClick(dialog.exitButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(installs + removes, 2);
}

}  // namespace
}  // namespace korvia
