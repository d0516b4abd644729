// The application: a hidden main window, the event loop, and start-up at the first idle moment.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_layout.h"
#include "app/settings.h"
#include "ui/application.h"

namespace {

// Where "korvia --help" says the settings live: found the way start-up finds them.
void PrintSettingsHelp() {
  std::error_code error;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::printf(
      "\nsettings file: %s\n"
      "  Korvia.ini beside the program when its directory can be written, else\n"
      "  $XDG_CONFIG_HOME/korvia/Korvia.ini (default ~/.config/korvia/); serial-number log\n"
      "  SerialNumbers.log beside it\n",
      korvia::SettingsFilePath(korvia::ProgramLayoutOf(error ? "./korvia" : path).dataDirectory)
          .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Answered before any window or display is needed.
  if (const auto text = korvia::HelpOrVersionText(words)) {
    std::fputs(text->c_str(), stdout);
    if (text->rfind("korvia ", 0) != 0) PrintSettingsHelp();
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
