// Renders the real windows offscreen into PNG pictures for the user guide: the main window with
// the sample firmware open, every tool window the main window owns, the About box and the
// installer's dialog. Writes FOLDER/NAME.png and FOLDER/pictures.txt ("NAME.png<TAB>caption"
// per line) for the guide's picture list.
//   korvia-guide-pictures FOLDER PROGRAM-DIRECTORY SAMPLE.hex
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/access_installer.h"
#include "ui/about_box.h"
#include "ui/application.h"
#include "ui/installer_dialog.h"

namespace {

// The real host with its message boxes left out: a picture run is unattended.
class PictureHost : public korvia::QtHost {
 public:
  bool ShowMessageBox(korvia::MessageKind, const std::string&) override { return false; }
  bool AcquireInstanceLock(const std::string&) override { return true; }
  bool OpenWithDesktop(const std::string&) override { return true; }
};

void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// TCountForm -> count, EngineProgressWindow -> engine-progress.
QString PictureName(const QWidget* window) {
  QString name = window->objectName();
  if (name.isEmpty()) name = window->metaObject()->className();
  name.remove(QRegularExpression("^.*::"));
  name.remove(QRegularExpression("^T(?=[A-Z][a-z])"));
  name.remove(QRegularExpression("(Form|Window|Dialog)$"));
  name.replace(QRegularExpression("([a-z0-9])([A-Z])"), "\\1-\\2");
  return name.toLower();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER PROGRAM-DIRECTORY SAMPLE.hex\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setWindowIcon(QIcon(":/icons/korvia.svg"));
  const QDir folder(argv[1]);
  QDir().mkpath(folder.path());

  PictureHost host;
  // No port, so nothing is probed; the sample firmware's own device.
  korvia::Application korvia(host, std::string(argv[2]) + "/korvia",
                             {"-a0", "-dPIC16F877A", argv[3]});
  korvia::TMainForm& form = korvia.form;
  form.StartWhenIdle();
  Settle(300);

  std::vector<std::pair<QWidget*, QString>> windows = {{&form, "main"}};
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == &form || qobject_cast<QMenu*>(window) || qobject_cast<QMessageBox*>(window) ||
        window->windowTitle().isEmpty() || !window->isWindow()) {
      continue;
    }
    windows.emplace_back(window, PictureName(window));
  }
  // topLevelWidgets() has no fixed order: sort, so the guide's list stays put between runs.
  std::sort(windows.begin() + 1, windows.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  korvia::TAboutForm about(&form);
  windows.emplace_back(&about, PictureName(&about));
  korvia::InstallerDialog installer([] { return korvia::installer::Outcome{}; },
                                    [] { return korvia::installer::Outcome{}; });
  windows.emplace_back(&installer, "installer");

  QFile index(folder.filePath("pictures.txt"));
  if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  QTextStream list(&index);
  int failures = 0;
  for (auto& [window, name] : windows) {
    window->show();
    window->raise();
    Settle(100);
    const QString file = name + ".png";
    if (!window->grab().save(folder.filePath(file))) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(folder.filePath(file)));
      ++failures;
      continue;
    }
    list << file << '\t' << window->windowTitle() << '\n';
    std::printf("%s\t%s\n", qPrintable(file), qPrintable(window->windowTitle()));
    if (window != &form) window->hide();
  }
  return failures == 0 ? 0 : 1;
}
