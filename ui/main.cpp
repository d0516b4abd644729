// The application: a hidden main window, the event loop, and start-up at the first idle moment.
#include <QApplication>
#include <QIcon>
#include <string>
#include <vector>

#include "ui/application.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(korvia::kApplicationTitle);
  QApplication::setWindowIcon(QIcon(":/icons/korvia.svg"));

  korvia::QtHost host;
  const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
  korvia::Application korvia(host, programPath, std::vector<std::string>(argv + 1, argv + argc));
  korvia.form.StartWhenIdle();
  const int loopResult = QApplication::exec();
  return korvia.ctx.run.exitCode != 0 ? korvia.ctx.run.exitCode : loopResult;
}
