#include "app/startup.h"

#include "app/app_context.h"
#include "app/command_line.h"
#include "app/configuration.h"
#include "app/failure.h"
#include "app/file_commands.h"
#include "app/link_layer.h"
#include "app/messages.h"
#include "app/operation_bracket.h"
#include "app/port_value.h"
#include "app/program_commands.h"
#include "app/program_layout.h"
#include "app/settings.h"
#include "device/device_file.h"

namespace korvia {

const char* const kStartupNotice =
    "    Orvane Programmer Beta Test software\n"
    "\n"
    "This is a test release. Verify every programmed part\n"
    "before you rely on it, and report anything odd.";

std::string ProgramDirectoryOf(const std::string& programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : programPath.substr(0, slash + 1);
}

namespace {

// Ends an unattended run whose Program (-p) did not succeed: the exit code of its first failure
// (the same table as korvia-cli's), its reason on the host's log, the main window closed.
void EndFailedUnattendedRun(AppContext& ctx) {
  const Failure& failure = ctx.failure;
  ctx.run.exitCode =
      ExitCodeFor(failure.kind == FailureKind::None ? FailureKind::Operation : failure.kind);
  // A reason without a message of its own (a programmer that never answered) is still written.
  if (failure.kind != FailureKind::None && !failure.shown) ShowError(ctx, failure.text);
  ctx.host.CloseMainWindow();
}

}  // namespace

bool RunStartup(AppContext& ctx, const std::string& programPath,
                std::span<const std::string> words) {
  ctx.run.StartupPending = false;

  // 1-2: window places and the default device; an empty image.
  ctx.windows.MainPlace = {0, 0};
  ctx.windows.ConfigGeometry = ConfigWindowGeometry{};
  ctx.windows.MemoryBounds = {20, 120, 0, 0};
  ctx.windows.SerialNumberPlace = {40, 140};
  ctx.windows.CountPlace = {60, 160};
  ctx.windows.VoltsPlace = {80, 180};
  ctx.selected.deviceBoxText = kDefaultDevice;
  ctx.selected.image.Clear();
  ctx.host.MemoryCaptionChanged(ctx.ProgramName + " - Memory");

  // 3: an installed copy keeps its files apart from the program.
  const ProgramLayout layout = ProgramLayoutOf(programPath);
  ctx.ProgramDirectory = layout.dataDirectory;
  ctx.PortLibraryDirectory = layout.libraryDirectory;

  // 4: the saved settings, before the command line so that its options win for this run.
  if (ctx.settingsFile.path.empty()) ctx.settingsFile.path = SettingsFilePath(ctx.ProgramDirectory);
  const bool settingsRead = ReadSettings(ctx, false);
  ctx.host.RecentFilesChanged();

  // 5: the command line; a fatal error ends start-up. A settings file that could not be used is
  // reported only now, when -n and -q can keep the box from holding up an unattended run.
  if (!ParseCommandLine(ctx, words)) {
    ctx.host.CloseMainWindow();
    return false;
  }
  if (!settingsRead) ShowInfo(ctx, kSettingsUnusable);

  // 6: one instance at a time, unless allowed or in batch mode.
  if (!ctx.options.MultipleInstances && !ctx.run.BatchMode &&
      !ctx.host.AcquireInstanceLock(kInstanceLockName)) {
    ShowError(ctx, "One instance of Orvane Programmer is already running.");
    ctx.run.exitCode = 1;
    ctx.run.SkipSettingsSave = true;
    ctx.host.CloseMainWindow();
    return false;
  }

  // 7: the port menu.
  if (ctx.programmer.AutoPort) ctx.programmer.PortValue = 0;
  if (ctx.run.SerialOnly && ctx.programmer.PortValue < kFirstComPort) ctx.programmer.PortValue = 0;
  ctx.host.PortMenuChanged();

  // 9: batch mode and the inversion last only through start-up. An unattended run (-n with a
  // quiet level of 2 or more) keeps its boxes off for the whole run.
  ctx.run.UnattendedRun = ctx.run.BatchMode && ctx.run.QuietLevel >= 2;
  if (ctx.run.UnattendedRun && ctx.ConnectRetryLimitMs == 0) {
    ctx.ConnectRetryLimitMs = kUnattendedConnectLimitMs;
  }
  ctx.run.BatchMode = false;
  ctx.programmer.InvertPortValue = false;

  // 10
  ShowInfo(ctx, kStartupNotice);

  // 11: the device description with the configuration words the settings file staged, and the
  // device list.
  OpenDeviceFile(ctx, false);
  RestoreConfiguration(ctx);
  ListDeviceFiles(ctx);

  // 12
  ctx.host.ShowMainWindow();

  // 13: an empty file, then the one named on the command line, or else the last one used.
  FileNew(ctx);
  bool fileRead = true;
  if (!ctx.run.startupFile.empty()) {
    fileRead = OpenHexFile(ctx, ctx.run.startupFile);
  } else if (ctx.options.ReopenLast && !ctx.files.recentFiles[0].empty()) {
    OpenHexFile(ctx, ctx.files.recentFiles[0]);
  }

  // 14: settle the port quietly and release it again.
  if (CheckProgrammerPort(ctx, false) && !IsUsbPort(ctx.programmer.PortValue) &&
      ctx.links != nullptr) {
    ctx.links->CloseLink();
  }

  // 15: -p programs once, but never in place of a file that could not be read: what the image
  // holds then is not what the user named. An unattended run that does not program ends with
  // the exit code of what stopped it instead of waiting for someone to read the messages.
  if (ctx.run.ProgramAfterStartup && !(fileRead && ProgramCommand(ctx)) && ctx.run.UnattendedRun) {
    EndFailedUnattendedRun(ctx);
    return false;
  }

  // 16
  ctx.host.AcceptFileDrops();
  return true;
}

}  // namespace korvia
