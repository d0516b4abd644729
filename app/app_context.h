// The program-wide state: one instance, created by main and handed to whatever needs it, so a
// test builds a fresh one in a line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/counters.h"
#include "app/failure.h"
#include "app/host.h"
#include "app/program_options.h"
#include "app/serial_number.h"
#include "app/settings_lock.h"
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
inline constexpr const char* kProgramVersion = "4.40 beta";

struct WindowPlace {
  int Left = 0;
  int Top = 0;
};

struct WindowBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;  // 0: the window's own size
  int Height = 0;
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
  // Whether a record of an opened file or a read from the chip put anything into the image;
  // Program asks before writing an image nothing filled.
  bool imageFilled = false;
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
  // The device ID Get Target Information read last; -1 before one was read.
  int32_t TargetDeviceID = -1;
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
  // The command line's --allow-empty: an image nothing filled is programmed without asking.
  bool AllowEmptyImage = false;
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
  WindowBounds MemoryBounds{20, 120, 0, 0};
  WindowPlace SerialNumberPlace{40, 140};
  WindowPlace CountPlace{60, 160};
  WindowPlace VoltsPlace{80, 180};
  ConfigWindowGeometry ConfigGeometry;
};

// The settings file: where it is, and what start-up still has to take from it.
struct SettingsFileState {
  std::string path;
  // The application owns the whole file and writes its state; korvia-cli only moves the serial
  // counter of a file that is the application's.
  bool ownsFile = true;
  bool writeFailureReported = false;  // an unwritable location is reported once per run
  bool logFailureReported = false;
  // The serial-number counter as the file held it when last read or written here.
  CounterSeen counterSeen;
  // How long a counter update waits for another program's (the settings lock).
  int64_t lockWaitMs = kSettingsLockWaitMs;
  // Config0= ... Config7= as read, until the device's configuration region takes them.
  std::vector<std::optional<int32_t>> stagedConfig;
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
  // Where the port-I/O library is loaded from; empty: ProgramDirectory.
  std::string PortLibraryDirectory;
  std::string ProgramName = "Korvia";
  std::string ProgramVersion = kProgramVersion;

  DeviceSelection selected;
  ProgrammerIdentity programmer;
  RunMode run;
  FileMenuState files;
  WindowLayout windows;
  ProgramOptions options;
  Counters counts;  // the Count window's counters
  SerialNumberFields serialNumber;
  // The number the last part was given (placed in the image), whatever became of the part.
  std::optional<int32_t> serialNumberPlaced;
  SettingsFileState settingsFile;

  // Cleared at the start of every engine operation; set by the progress window's Cancel.
  bool cancel = false;

  // The first failure of the run, for exit codes and the command line's reports.
  Failure failure;
};

}  // namespace korvia
