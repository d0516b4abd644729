// The program-wide state: one instance, created by main and handed to whatever needs it, so a
// test builds a fresh one in a line.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/counters.h"
#include "app/host.h"
#include "app/program_options.h"
#include "device/config_model.h"
#include "device/device_record.h"
#include "device/memory_image.h"
#include "engine/protocol/connection_timer.h"

namespace korvia {

class Engine;
class LinkLayer;
class SerialIo;

inline constexpr const char* kApplicationTitle = "Orvane Programmer";
inline constexpr const char* kDefaultDevice = "PIC16F84A";
inline constexpr const char* kInstanceLockName = "Korvia440";

struct WindowPlace {
  int Left = 0;
  int Top = 0;
};

struct ConfigWindowGeometry {
  int Height = 204;
  int Left = 0;
  int Top = 100;
  int Width = 400;
  int Splitter = 240;
  bool Visible = true;
};

// The selected device: its description, the image and the region being worked on, the
// configuration window's choices, and the device box that names it.
struct DeviceSelection {
  DeviceRecord device;
  MemoryImage image;
  ConfigModel config;
  int CurrentRegion = 0;
  std::string deviceBoxText;            // the device box: the selected device's name
  std::vector<std::string> deviceList;  // the device box's items, sorted
  int deviceListCount = 0;              // device files found by the last listing
};

// The programmer: the port it is on, how that port is chosen, and what it said it is.
struct ProgrammerIdentity {
  int PortValue = 0;
  bool AutoPort = true;
  bool InvertPortValue = false;
  std::size_t UsbLinkCount = 0;  // USB programmer links attached
  int FirmwareVersion = 0;
  int ProgrammerType = 0;
  bool LoaderMode = false;
  bool FirmwareUpdateActive = false;
};

// How this run goes: the command line's switches and what start-up still has to do.
struct RunMode {
  bool BatchMode = false;
  int QuietLevel = 0;
  bool ContinuousMode = false;
  bool ExitAfterProgram = false;
  bool SerialOnly = false;
  bool SkipSettingsSave = false;
  bool StartupPending = true;
  bool ProgramAfterStartup = false;
  // Started with -n and a quiet level of 2 or more: boxes stay suppressed after start-up clears
  // BatchMode, so an unattended run never waits for a click nobody can give.
  bool UnattendedRun = false;
  int exitCode = 0;
  std::string startupFile;  // the file named on the command line (the last one wins)
};

// The File menu. The current file is the save dialog's name, empty after New; the open dialog
// keeps naming the last file opened or saved. Recent files: entry 1 first, empty ones hidden.
struct FileMenuState {
  std::string currentFile;
  std::string openDialogFile;
  std::array<std::string, 4> recentFiles;
};

// The main and tool windows: places, visibility and stay-on-top, kept between runs in the
// settings file.
struct WindowLayout {
  bool StayOnTop = true;
  bool CountVisible = false;
  bool MemoryVisible = true;
  bool SerialNumberVisible = false;
  bool VoltsVisible = false;
  WindowPlace MainPlace{0, 0};
  WindowPlace MemoryPlace{20, 120};
  WindowPlace SerialNumberPlace{40, 140};
  WindowPlace CountPlace{60, 160};
  WindowPlace VoltsPlace{80, 180};
  ConfigWindowGeometry ConfigGeometry;
};

struct AppContext {
  explicit AppContext(Host& h) : host(h) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // What the front end plugs in.
  Host& host;
  LinkLayer* links = nullptr;  // the programmer links, when this front end has them
  Engine* engine = nullptr;    // the operation set behind the Program menu

  // Serial links: the Sio byte operations (set by the front end that has them), Timer1 of the
  // connection window, the time base of every serial wait, and that window's Cancel flag.
  SerialIo* serial = nullptr;
  ConnectionTimer Timer1{host};
  bool ConnectCancel = false;
  // How long the connection window calls a silent programmer before it gives up as if Cancel had
  // been pressed; 0 waits for the user.
  int ConnectRetryLimitMs = 0;

  std::string ProgramDirectory;  // ends in '/'
  std::string ProgramName = "Korvia";
  std::string ProgramVersion = "4.40 beta";

  DeviceSelection selected;
  ProgrammerIdentity programmer;
  RunMode run;
  FileMenuState files;
  WindowLayout windows;
  ProgramOptions options;
  Counters counts;  // the Count window's counters

  // Cleared at the start of every engine operation; set by the progress window's Cancel.
  bool cancel = false;
};

}  // namespace korvia
