#include "app/program_commands.h"

#include "app/app_context.h"
#include "app/configuration.h"
#include "app/counters.h"
#include "app/file_commands.h"
#include "app/link_layer.h"
#include "app/messages.h"
#include "app/operation_bracket.h"
#include "app/port_value.h"
#include "app/serial_number.h"
#include "engine/engine.h"
#include "engine/parallel/target_detection.h"

namespace korvia {
namespace {

// Pass 1 everything but the configuration, pass 2 the configuration alone, each programmed and
// verified; the user's selections are back in place on every path.
bool ProgramAndVerify(AppContext& ctx, Engine& engine) {
  ProgramOptions& o = ctx.options;
  const ProgramOptions saved = o;
  o.ProgramConfiguration = false;
  o.VerifyConfiguration = false;
  bool ok = engine.ProgramDevice() && engine.VerifyDevice();
  if (ok) {
    o.ProgramCode = o.ProgramCalibration = o.ProgramData = o.ProgramUserID = false;
    o.VerifyCode = o.VerifyCalibration = o.VerifyData = o.VerifyUserID = false;
    o.ProgramConfiguration = saved.ProgramConfiguration;
    o.VerifyConfiguration = saved.VerifyConfiguration;
    ok = engine.ProgramDevice() && engine.VerifyDevice();
  }
  // Only the ten region selections were changed; the bracket keeps every other option still.
  o = saved;
  return ok;
}

// Rereads the HEX file before programming; false when the command must stop.
bool Reread(AppContext& ctx) {
  if (ctx.files.currentFile.empty()) {
    const auto name = ctx.host.AskOpenFileName(ctx.files.openDialogFile);
    if (!name || !OpenHexFile(ctx, *name)) return false;
    ZeroButtonClick(ctx);
    return true;
  }
  return OpenHexFile(ctx, ctx.files.openDialogFile);
}

// Go after programming runs once the bracket has closed the port. A boot loader on a COM port
// still has to hear its 'g', so the port is opened for it again.
void RunAfterProgramming(AppContext& ctx, Engine& engine) {
  const bool reopen = ctx.programmer.LoaderMode && ctx.programmer.PortValue >= kFirstComPort &&
                      ctx.programmer.PortValue < kFirstUsbPort && ctx.links != nullptr;
  if (reopen && !ctx.links->OpenLink()) return;
  engine.RunTarget();
  if (reopen) ctx.links->CloseLink();
}

// After a good part: count it, say so, run it, and end the program when asked to. False when the
// application is closing.
bool Succeeded(AppContext& ctx, Engine& engine, const char* text) {
  AddSuccess(ctx);
  Complete(ctx, text);
  if (ctx.options.GoAfterProgramming) RunAfterProgramming(ctx, engine);
  if (ctx.run.ExitAfterProgram) {
    ctx.host.CloseMainWindow();
    return false;
  }
  return true;
}

// A device whose description names no region has nothing to program, verify, read, check or
// erase; said once here rather than left to fail without a word further down.
bool HasRegions(AppContext& ctx) {
  if (ctx.selected.device.RegionCount > 0) return true;
  ShowError(ctx, Format("No Region specified in device file %s%s.qdf.",
                        ctx.ProgramDirectory.c_str(), ctx.selected.deviceBoxText.c_str()));
  return false;
}

}  // namespace

void Complete(AppContext& ctx, const char* text) {
  if (ctx.options.DisableCompletion) {
    InfoBeep(ctx);
  } else {
    ShowInfo(ctx, text);
  }
}

bool ProgramCommand(AppContext& ctx) {
  if (ctx.engine == nullptr) return false;
  Engine& engine = *ctx.engine;
  if (!HasRegions(ctx)) return false;
  if (ctx.options.RereadFile && !Reread(ctx)) return false;
  // An unreadable or empty file, or none at all, must not become an erased chip unnoticed.
  if (!ctx.selected.imageFilled && !ctx.run.AllowEmptyImage &&
      !AskYesNo(ctx, kEmptyImageQuestion)) {
    return false;
  }
  for (;;) {
    if (!BeginOperation(ctx)) return false;
    if (ctx.options.EraseBeforeProgramming && !engine.EraseDevice(false)) {
      EndOperation(ctx);
      return false;
    }
    if (ctx.options.BlankCheck && !engine.BlankCheckDevice(false) &&
        !AskYesNo(ctx, "Device not blank.\nProgram anyway?")) {
      EndOperation(ctx);
      return false;
    }
    // The serial number is saved as used before the part is programmed, and moved on (or given
    // back) before the part is reported.
    const bool serial = ctx.options.ProgramSerialNumber;
    if (serial && !ReserveSerialNumber(ctx)) {
      EndOperation(ctx);
      return false;
    }
    AddTry(ctx);

    bool ok = false;
    if (ctx.options.VerifyAfterProgramming) {
      ok = ProgramAndVerify(ctx, engine);
    } else {
      ok = engine.ProgramDevice();
    }
    EndOperation(ctx);
    if (serial) FinishSerialNumber(ctx, ok);
    if (ok && !Succeeded(ctx, engine,
                         ctx.options.VerifyAfterProgramming ? "Program/Verify complete."
                                                            : "Programming complete.")) {
      return true;
    }
    ctx.host.FocusMainWindow();
    // A failed part is offered the next one too.
    if (!ctx.run.ContinuousMode || !AskYesNo(ctx, "Program another?")) return ok;
  }
}

namespace {

// The common shape of the single-operation commands.
template <typename Operation>
bool Bracketed(AppContext& ctx, Operation operation, const char* completion,
               bool needsRegions = true) {
  if (ctx.engine == nullptr || (needsRegions && !HasRegions(ctx)) || !BeginOperation(ctx)) {
    return false;
  }
  const bool ok = operation(*ctx.engine);
  EndOperation(ctx);
  if (ok && completion != nullptr) Complete(ctx, completion);
  ctx.host.FocusMainWindow();
  return ok;
}

}  // namespace

bool VerifyCommand(AppContext& ctx) {
  return Bracketed(
      ctx, [](Engine& e) { return e.VerifyDevice(); }, "Verify complete.");
}

bool ReadCommand(AppContext& ctx) {
  if (ctx.engine == nullptr || !HasRegions(ctx) || !BeginOperation(ctx)) return false;
  FileNew(ctx);
  // What was read before a failure stays in the image.
  const bool ok = ctx.engine->ReadDevice();
  ctx.selected.imageFilled = true;
  EndOperation(ctx);
  FollowImageConfiguration(ctx);
  ctx.host.ImageChanged();
  InfoBeep(ctx);
  ctx.host.FocusMainWindow();
  return ok;
}

bool BlankCheckCommand(AppContext& ctx) {
  return Bracketed(
      ctx, [](Engine& e) { return e.BlankCheckDevice(true); }, "This device is blank.");
}

bool EraseCommand(AppContext& ctx) {
  return Bracketed(
      ctx, [](Engine& e) { return e.EraseDevice(true); }, "Erase Complete.");
}

bool GoCommand(AppContext& ctx) {
  return Bracketed(
      ctx, [](Engine& e) { return e.RunTarget(); }, nullptr, false);
}

bool ResetTargetCommand(AppContext& ctx) {
  const bool ok = Bracketed(
      ctx, [](Engine&) { return true; }, nullptr, false);
  if (ok) InfoBeep(ctx);
  return ok;
}

bool FiveVoltsCommand(AppContext& ctx) {
  // The target stays powered while the box is open.
  return Bracketed(
      ctx,
      [&ctx](Engine&) {
        ShowInfo(ctx, "\tVdd ON.\nPress OK to turn Vdd OFF.");
        return true;
      },
      nullptr, false);
}

bool GetTargetInfoCommand(AppContext& ctx) {
  return Bracketed(
      ctx, [](Engine& e) { return e.ShowTargetInfo(); }, nullptr, false);
}

bool DetermineTargetDeviceCommand(AppContext& ctx, int32_t* foundId) {
  if (!AskYesNo(
          ctx,
          "May result in erasure or lock-out of target device.\nCaution advised.  Continue?")) {
    return false;
  }
  if (!BeginOperation(ctx)) return false;
  const bool found = DetermineTargetDevice(ctx, foundId);
  EndOperation(ctx);
  ctx.host.FocusMainWindow();
  return found;
}

}  // namespace korvia
