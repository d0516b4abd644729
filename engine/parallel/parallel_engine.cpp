#include "engine/parallel/parallel_engine.h"

#include <algorithm>

#include "app/app_context.h"
#include "app/messages.h"
#include "engine/region_walk.h"

namespace korvia {
namespace {

constexpr const char* kWindowCaption = "Orvane Programmer - Device";
constexpr uint8_t kPoweredIdle = 0x0F;
constexpr uint8_t kCommandPattern = 0x1F;

long Display(const AppContext& ctx, int32_t index) {
  return static_cast<long>(DisplayAddress(ctx.selected.device, ctx.selected.CurrentRegion, index));
}

// A failed read (-1) shows as the 16 bits it stands for, not as a 64-bit number.
long Shown(int32_t value) {
  return static_cast<long>(static_cast<uint32_t>(value) & 0xFFFFFF);
}

}  // namespace

ParallelEngine::ParallelEngine(AppContext& ctx, ParallelLines& lines, IcspClock& clock)
    : ctx_(ctx), icsp_(ctx, lines, clock) {}

const RegionRecord& ParallelEngine::Region() const {
  return ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)];
}

bool ParallelEngine::BeginCommand() {
  icsp_.WriteLines(kPoweredIdle);
  icsp_.SetPattern(kCommandPattern);
  icsp_.CalibrateTiming();  // a clock that does not move is reported; the command goes on
  return true;
}

bool ParallelEngine::EndCommand() {
  PowerDown();
  icsp_.WriteLines(kCommandPattern);
  return true;
}

void ParallelEngine::PowerDown() {
  if ((ctx_.selected.device.PowerUp & 1) != 0) {
    icsp_.WriteLines(icsp_.Pattern() | 0x04);
    icsp_.DelayMicroseconds(10);
  }
  icsp_.WriteLines(kPoweredIdle);
  icsp_.DelayMicroseconds(10);
}

void ParallelEngine::CancelOperation() {
  PowerDown();
  ShowInfo(ctx_, "Operation cancelled.");
  ctx_.host.CloseProgressWindow();
}

void ParallelEngine::Progress(int64_t percent) {
  ctx_.host.SetProgressPosition(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
}

bool ParallelEngine::Step(int64_t index, int32_t size, int offset) {
  if (ProgressStep(ctx_, index, size, offset)) return true;
  CancelOperation();
  return false;
}

bool ParallelEngine::ReadIdWord(int32_t& id) {
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::DID)) return false;
  icsp_.BeginRegion();
  id = icsp_.ReadChipWord(0);
  return true;
}

bool ParallelEngine::CheckTargetDeviceID() {
  if (!ctx_.options.VerifyDeviceID) return true;
  int32_t id = 0;
  if (!ReadIdWord(id)) return true;
  PowerDown();
  if (MatchDeviceID(ctx_.selected.device, id)) return true;
  EndCommand();
  ShowError(ctx_, "Target device does not match selected device.");
  return false;
}

bool ParallelEngine::ShowTargetInfo() {
  ctx_.cancel = false;
  std::string text;
  int32_t id = 0;
  if (ReadIdWord(id)) {
    ctx_.programmer.TargetDeviceID = id;
    text = Format(
        "Orvane QUARN Programmer\n\nTarget Device ID is %04X.\n\n%s", static_cast<unsigned>(id),
        MatchDeviceID(ctx_.selected.device, id) ? "Target device matches selected device."
                                                : "Target device does not match selected device.");
  } else {
    text = "Orvane QUARN Programmer\n\nTarget device has no Device ID.";
  }
  EndCommand();
  ShowInfo(ctx_, text);
  return true;
}

int ParallelEngine::ReadTargetDeviceID() {
  ctx_.cancel = false;
  int32_t id = 0;
  if (!ReadIdWord(id)) return 0;
  PowerDown();
  return id;
}

bool ParallelEngine::RunRegions(Walk walk, bool showMessages) {
  ctx_.cancel = false;
  if (walk == Walk::Program && !CheckTargetDeviceID()) return false;
  ctx_.host.ShowProgressWindow(ProgressWindow::Device, kWindowCaption);
  Progress(0);
  const std::function<bool()> regionWalks[] = {
      [this] { return ProgramRegion(); }, [this] { return VerifyRegion(); },
      [this] { return ReadRegion(); },
      [this, showMessages] { return BlankCheckRegion(showMessages); }};
  // Each walk has reported, closed its window and ended the command itself when it fails.
  if (!WalkSelectedRegions(
          ctx_, walk,
          [this] {
            icsp_.BeginRegion();
            return true;
          },
          regionWalks[static_cast<int>(walk)])) {
    return false;
  }
  PowerDown();
  ctx_.host.CloseProgressWindow();
  return true;
}

bool ParallelEngine::ProgramDevice() {
  return RunRegions(Walk::Program, true);
}
bool ParallelEngine::VerifyDevice() {
  return RunRegions(Walk::Verify, true);
}
bool ParallelEngine::ReadDevice() {
  return RunRegions(Walk::Read, true);
}
bool ParallelEngine::BlankCheckDevice(bool showMessages) {
  return RunRegions(Walk::BlankCheck, showMessages);
}

bool ParallelEngine::ProgramRegion() {
  const RegionRecord& region = Region();
  const int32_t blockSize = region.BlockSize;
  // A region that starts inside the target's write block needs one block more at its end.
  const int32_t lead = region.Start % blockSize;
  for (int64_t index = 0; index - lead < region.Size; index += blockSize) {
    const auto start = static_cast<int32_t>(index);
    if (!icsp_.ProgramChipBlock(start)) {
      EndCommand();
      ShowError(ctx_, Format("%s programming error at %04lX.", region.Name.c_str(),
                             Display(ctx_, std::max(0, start - lead))));
      ctx_.host.CloseProgressWindow();
      return false;
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ParallelEngine::VerifyRegion() {
  const RegionRecord& region = Region();
  for (int32_t index = 0; index < region.Size; ++index) {
    int32_t expected = ctx_.selected.image.ReadWord(RegionWordAddress(region, index));
    if (expected == NoData) continue;
    int32_t read = icsp_.ReadChipWord(index);
    if (region.Type == RegionType::CONFIG) {
      const int32_t mask = ctx_.selected.device.ConfigWordAt(index).ConfigMask;
      expected &= mask;
      read &= mask;
    }
    if (read != expected) {
      const std::string question =
          Format("%s verify error at %04lX.\n%04lX should be %04lX.\nContinue verifying?",
                 region.Name.c_str(), Display(ctx_, index), Shown(read), Shown(expected));
      if (!AskYesNo(ctx_, question)) {
        EndCommand();
        ctx_.host.CloseProgressWindow();
        return false;
      }
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ParallelEngine::ReadRegion() {
  const RegionRecord& region = Region();
  for (int32_t index = 0; index < region.Size; ++index) {
    ctx_.selected.image.WriteWord(RegionWordAddress(region, index), icsp_.ReadChipWord(index));
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ParallelEngine::BlankCheckRegion(bool showMessages) {
  const RegionRecord& region = Region();
  for (int32_t index = 0; index < region.Size; ++index) {
    int32_t expected = region.Mask;
    int32_t read = icsp_.ReadChipWord(index);
    if (region.Type == RegionType::CONFIG) {
      const ConfigWord& word = ctx_.selected.device.ConfigWordAt(index);
      expected = word.ConfigBase & word.ConfigMask;
      read &= word.ConfigMask;
    }
    if (read != expected) {
      if (showMessages) {
        EndCommand();
        ShowError(ctx_, Format("%s not blank at %04lX = %04lX.", region.Name.c_str(),
                               Display(ctx_, index), Shown(read)));
      } else {
        PowerDown();
      }
      ctx_.host.CloseProgressWindow();
      return false;
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ParallelEngine::EraseDevice(bool) {
  ctx_.cancel = false;
  if (!CheckTargetDeviceID()) return false;
  Progress(0);
  ctx_.host.ShowProgressWindow(ProgressWindow::Device,
                               Format("%s - Erasing", ctx_.ProgramName.c_str()));
  if (EraseByAlgorithm()) {
    Progress(100);
    PowerDown();
    ctx_.host.CloseProgressWindow();
    return true;
  }
  if (ctx_.cancel) return false;  // the cancel path has reported and closed already
  EndCommand();
  ShowError(ctx_, "Erase failed.");
  ctx_.host.CloseProgressWindow();
  return false;
}

}  // namespace korvia
