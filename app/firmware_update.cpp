#include "app/firmware_update.h"

#include <string>

#include "app/app_context.h"
#include "app/counters.h"
#include "app/file_commands.h"
#include "app/link_layer.h"
#include "app/messages.h"
#include "app/operation_bracket.h"
#include "app/port_value.h"
#include "device/device_file.h"
#include "engine/protocol/boot_loader.h"
#include "engine/protocol/programmer_protocol.h"

namespace korvia {
namespace {

struct Model {
  const char* device;
  const char* file;
  int32_t marker;
};

Model ModelFor(int programmerType) {
  if (programmerType == kSerialProgrammer)
    return {"PIC18F252", kSerialFirmwareFile, kSerialFirmwareMarker};
  return {"PIC18F2550", kUsbFirmwareFile, kUsbFirmwareMarker};
}

void SelectDevice(AppContext& ctx, const std::string& name) {
  ctx.selected.deviceBoxText = name;
  ctx.host.DeviceBoxTextChanged();
  OpenDeviceFile(ctx, false);
}

// The word at code address 3 of the image; -1 without a code region.
int32_t MarkerWord(AppContext& ctx) {
  int code = 0;
  if (!FindRegion(ctx.selected.device, code, RegionType::CODE)) return -1;
  return ctx.selected.image.ReadWord(
      RegionWordAddress(ctx.selected.device.Regions[static_cast<std::size_t>(code)], 3));
}

bool HasCode(AppContext& ctx) {
  int code = 0;
  if (FindRegion(ctx.selected.device, code, RegionType::CODE)) return true;
  ShowError(ctx, "Invalid device file.");
  return false;
}

enum class Pass { Stopped, Failed, Updated };

// One pass of the update loop. Stopped: the programmer could not be reached or sent to its
// loader (reported), and the command ends there.
Pass UpdateOnce(AppContext& ctx, ProgrammerProtocol& protocol, BootLoader& loader) {
  ctx.programmer.FirmwareUpdateActive = true;
  AddTry(ctx);
  if (!BeginOperation(ctx)) {
    ctx.programmer.FirmwareUpdateActive = false;
    return Pass::Stopped;
  }
  if (!protocol.EnterLoader()) {
    EndOperation(ctx);
    ShowError(ctx, "Unable to update.");
    ctx.programmer.FirmwareUpdateActive = false;
    return Pass::Stopped;
  }
  // A serial programmer restarts into its loader: the port is opened again for it.
  if (ctx.programmer.PortValue < kFirstUsbPort && ctx.links != nullptr) ctx.links->CloseLink();
  if (!BeginOperation(ctx)) {
    ctx.programmer.FirmwareUpdateActive = false;
    return Pass::Stopped;
  }
  ProgramOptions& options = ctx.options;
  const ProgramOptions saved = options;
  options.ProgramCode = true;
  options.VerifyCode = true;
  options.EraseCode = true;
  options.EraseData = false;
  if (loader.EraseDevice() && loader.ProgramDevice() && loader.VerifyDevice()) {
    AddSuccess(ctx);
    loader.RunTarget();
    if (options.DisableCompletion) {
      InfoBeep(ctx);
    } else {
      ShowInfo(ctx, "Update complete.");
    }
    ctx.programmer.FirmwareUpdateActive = false;
  }
  EndOperation(ctx);
  options.ProgramCode = saved.ProgramCode;
  options.VerifyCode = saved.VerifyCode;
  options.EraseCode = saved.EraseCode;
  options.EraseData = saved.EraseData;
  if (ctx.programmer.FirmwareUpdateActive) {
    ctx.programmer.FirmwareUpdateActive = false;
    ShowError(ctx, "Update failed.  Please try again.");
    return Pass::Failed;
  }
  return Pass::Updated;
}

}  // namespace

bool UpdateProgrammerFirmware(AppContext& ctx, ProgrammerProtocol& protocol, BootLoader& loader) {
  // 1: connect once to learn which programmer answers.
  ctx.programmer.FirmwareUpdateActive = true;
  loader.SetIdentifyOnly(true);
  const bool connected = BeginOperation(ctx);
  loader.SetIdentifyOnly(false);
  if (connected) EndOperation(ctx);
  ctx.programmer.FirmwareUpdateActive = false;
  if (!connected) return false;

  if (ctx.programmer.PortValue <= 4) {
    ShowError(ctx, "No firmware to update.");
    return false;
  }
  if (!AskYesNo(ctx, "Are you SURE you want to\nupdate the Orvane Programmer firmware?")) {
    return false;
  }

  // 4-5: the programmer's own chip, and whether the current file already is its firmware.
  const std::string remembered = ctx.selected.deviceBoxText;
  const Model model = ModelFor(ctx.programmer.ProgrammerType);
  ctx.selected.deviceBoxText = model.device;
  ctx.host.DeviceBoxTextChanged();
  if (!OpenDeviceFile(ctx, false)) {
    ShowError(ctx, "Unable to select proper device for update.");
    return false;
  }
  if (!HasCode(ctx)) return false;
  if (MarkerWord(ctx) != model.marker) ctx.files.currentFile.clear();

  // 6: the file.
  std::string path = ctx.files.openDialogFile;
  if (ctx.files.currentFile.empty()) {
    ctx.files.openDialogFile = ctx.ProgramDirectory + model.file;
    const auto chosen = ctx.host.AskOpenFileName(ctx.files.openDialogFile);
    if (!chosen) {
      SelectDevice(ctx, remembered);
      return false;
    }
    path = *chosen;
  }
  if (!OpenHexFile(ctx, path)) {
    SelectDevice(ctx, remembered);
    return false;
  }

  // 7: the file must carry this model's marker.
  if (!HasCode(ctx)) return false;
  if (MarkerWord(ctx) != model.marker) {
    ShowError(ctx, "Invalid update file selected.");
    SelectDevice(ctx, remembered);
    return false;
  }

  // 8: update, and with -c the next programmer with the same file.
  bool updated = false;
  for (;;) {
    const Pass pass = UpdateOnce(ctx, protocol, loader);
    if (pass == Pass::Stopped) return updated;
    updated = updated || pass == Pass::Updated;
    ctx.host.FocusMainWindow();
    if (!ctx.run.ContinuousMode) {
      SelectDevice(ctx, remembered);
      return updated;
    }
    if (!AskYesNo(ctx, "Update another?")) return updated;
  }
}

}  // namespace korvia
