// The application: a hidden main window, the event loop, and start-up at the first idle moment.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/settings.h"
#include "app/startup.h"
#include "engine/programmer_stack.h"
#include "engine/protocol/volts.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace {

// "korvia --help" answers on the terminal without opening a window.
int PrintHelp() {
  std::error_code error;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::printf(
      "usage: korvia [-a[PORT]] [-c] [-dDEVICE] [-i] [-n] [-p[DEVICE]] [-q[LEVEL]] [-s] [-x] "
      "[FILE.hex]\n\n"
      "  -a alone: Auto port; -aN: port N (1-4 LPT, 8-15 COM1-COM8, 64-67 USB1-USB4)\n"
      "  -c continuous programming   -dNAME device   -i invert port value   -n batch mode\n"
      "  -p program after start-up (-pNAME: device) -qN quiet level   -s serial ports only\n"
      "  -x exit after programming\n\n"
      "settings file: %s\n"
      "  Korvia.ini beside the program when its directory can be written, else\n"
      "  $XDG_CONFIG_HOME/korvia/Korvia.ini (default ~/.config/korvia/); serial-number log\n"
      "  SerialNumbers.log beside it\n",
      korvia::SettingsFilePath(korvia::ProgramDirectoryOf(error ? "./korvia" : path)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return PrintHelp();
  QApplication application(argc, argv);
  QApplication::setApplicationName(korvia::kApplicationTitle);

  korvia::QtHost host;
  korvia::AppContext ctx(host);
  korvia::SioSerialIo serial;
  korvia::DlPortIoLibrary portLibrary;
  korvia::PortLink links(ctx, portLibrary);
  ctx.serial = &serial;
  ctx.links = &links;
  korvia::ProgrammerStack programmer(ctx, links);
  std::vector<std::string> words(argv + 1, argv + argc);
  const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
  korvia::TMainForm form(ctx, programPath, std::move(words));
  host.SetMainForm(&form);
  form.SetVoltageReader([&] { return korvia::MeasureVoltages(ctx, programmer.protocol); });
  form.StartWhenIdle();
  const int loopResult = QApplication::exec();
  return ctx.run.exitCode != 0 ? ctx.run.exitCode : loopResult;
}
