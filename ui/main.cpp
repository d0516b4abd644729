// The application: a hidden main window, the event loop, and start-up at the first idle moment.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Answered before any window or display is needed.
  if (const auto text = korvia::HelpOrVersionText(words)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(korvia::kApplicationTitle);
  QApplication::setWindowIcon(QIcon(":/icons/korvia.svg"));

  korvia::QtHost host;
  const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
  korvia::Application korvia(host, programPath, std::move(words));
  korvia.form.StartWhenIdle();
  const int loopResult = QApplication::exec();
  return korvia.ctx.run.exitCode != 0 ? korvia.ctx.run.exitCode : loopResult;
}
