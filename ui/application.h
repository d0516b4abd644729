// korvia's pieces wired the way the program runs them: the context over a host, the serial,
// port-I/O and USB links, the programmer stack and the main window. The korvia program and the user
// guide's picture run both build this one.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
#include "engine/programmer_stack.h"
#include "link/port_library.h"
#include "link/sio.h"
#include "link/usb_system.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"
#include "ui/usb_notifier.h"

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
  // USB programmers attached now, and those plugged in or out while the program runs.
  UsbSystem usb;

 private:
  bool usbStarted_;

 public:
  UsbEventNotifier usbEvents;
  ProgrammerStack programmer;
  TMainForm form;

 private:
  bool StartUsb();
  // The context with its links in place, which the programmer stack needs when it is made.
  AppContext& Wired();
};

}  // namespace korvia
