// The application: a hidden main window, the event loop, and start-up at the first idle moment.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/command_line.h"
#include "app/firmware_update.h"
#include "app/settings.h"
#include "app/startup.h"
#include "engine/programmer_stack.h"
#include "engine/protocol/volts.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "link/usb_system.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"
#include "ui/usb_notifier.h"

namespace {

// Where "korvia --help" says the settings live.
void PrintSettingsHelp() {
  std::error_code error;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::printf(
      "\nsettings file: %s\n"
      "  Korvia.ini beside the program when its directory can be written, else\n"
      "  $XDG_CONFIG_HOME/korvia/Korvia.ini (default ~/.config/korvia/); serial-number log\n"
      "  SerialNumbers.log beside it\n",
      korvia::SettingsFilePath(korvia::ProgramDirectoryOf(error ? "./korvia" : path)).c_str());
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

  korvia::QtHost host;
  korvia::AppContext ctx(host);
  korvia::SioSerialIo serial;
  korvia::DlPortIoLibrary portLibrary;
  korvia::PortLink links(ctx, portLibrary);
  ctx.serial = &serial;
  ctx.links = &links;
  // USB programmers attached now, and those plugged in or out while the program runs.
  korvia::UsbSystem usb(ctx.programmer.UsbLinkCount);
  usb.Start();
  korvia::UsbEventNotifier usbEvents(usb);
  korvia::ProgrammerStack programmer(ctx, links, &usb.Links());
  const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
  korvia::TMainForm form(ctx, programPath, std::move(words));
  host.SetMainForm(&form);
  form.SetVoltageReader([&] { return korvia::MeasureVoltages(ctx, programmer.protocol); });
  form.SetFirmwareUpdater(
      [&] { korvia::UpdateProgrammerFirmware(ctx, programmer.protocol, programmer.loader); });
  form.StartWhenIdle();
  const int loopResult = QApplication::exec();
  return ctx.run.exitCode != 0 ? ctx.run.exitCode : loopResult;
}
