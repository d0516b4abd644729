// korvia's pieces wired the way the program runs them: the context over a host, the serial and
// port-I/O links, the programmer stack and the main window. The korvia program and the user
// guide's picture run both build this one.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
#include "engine/programmer_stack.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace korvia {

class Application {
 public:
  Application(QtHost& host, const std::string& programPath, std::vector<std::string> words);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  AppContext ctx;
  SioSerialIo serial;
  DlPortIoLibrary portLibrary;
  PortLink links;
  ProgrammerStack programmer;
  TMainForm form;

 private:
  // The context with its links in place, which the programmer stack needs when it is made.
  AppContext& Wired();
};

}  // namespace korvia
