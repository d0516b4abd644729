// The application: a hidden main window, the event loop, and start-up at the first idle moment.
#include <QApplication>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "engine/programmer_stack.h"
#include "engine/protocol/volts.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

int main(int argc, char** argv) {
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
