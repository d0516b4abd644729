#include "engine/protocol/programmer_engine.h"

#include <algorithm>
#include <array>

#include "app/app_context.h"
#include "app/messages.h"
#include "engine/region_walk.h"

namespace korvia {
namespace {

constexpr int kBlankCheckRun = 128;

}  // namespace

bool ContinueAfterVerifyError(AppContext& ctx, int32_t index, int32_t actual, int32_t expected) {
  const RegionRecord& region =
      ctx.selected.device.Regions[static_cast<std::size_t>(ctx.selected.CurrentRegion)];
  const long shown = DisplayAddress(ctx.selected.device, ctx.selected.CurrentRegion, index);
  return AskYesNo(ctx, Format("%s verify error at %04lX.\n%04lX should be %04lX.\nContinue "
                              "verifying?",
                              region.Name.c_str(), shown, static_cast<long>(actual),
                              static_cast<long>(expected)));
}

VerifyEnd VerifyRegionInReads(AppContext& ctx, const std::function<bool(int32_t)>& seek,
                              const std::function<bool(int, std::span<int32_t>)>& read,
                              const std::function<bool(int64_t, int32_t)>& step) {
  const DeviceRecord& device = ctx.selected.device;
  const RegionRecord& region = device.Regions[static_cast<std::size_t>(ctx.selected.CurrentRegion)];
  bool needAddress = true;
  std::array<int32_t, kMaxWordsPerRead> words{};
  for (int32_t index = 0; index < region.Size;) {
    if (ctx.selected.image.ReadWord(RegionWordAddress(region, index)) == NoData) {
      needAddress = true;
      ++index;
      continue;
    }
    if (needAddress) {
      if (!seek(index)) return VerifyEnd::Failed;
      needAddress = false;
    }
    const int n = std::min<int32_t>(kMaxWordsPerRead, region.Size - index);
    if (!read(n, words)) return VerifyEnd::Failed;
    for (int i = 0; i < n; ++i) {
      int32_t expected = ctx.selected.image.ReadWord(RegionWordAddress(region, index + i));
      if (expected == NoData) continue;
      int32_t actual = words[static_cast<std::size_t>(i)];
      if (region.Type == RegionType::CONFIG) {
        const int32_t mask = device.ConfigWordAt(index + i).ConfigMask;
        expected &= mask;
        actual &= mask;
      }
      if (actual != expected && !ContinueAfterVerifyError(ctx, index + i, actual, expected)) {
        return VerifyEnd::Failed;
      }
    }
    if (!step(int64_t{index} + n - 1, region.Size)) return VerifyEnd::Stopped;
    index += n;
  }
  return VerifyEnd::Done;
}

ProgrammerEngine::ProgrammerEngine(AppContext& ctx, ProgrammerProtocol& protocol)
    : ctx_(ctx), protocol_(protocol) {}

const RegionRecord& ProgrammerEngine::Region() const {
  return ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)];
}

bool ProgrammerEngine::BeginCommand() {
  return protocol_.ConnectProgrammer();
}

bool ProgrammerEngine::EndCommand() {
  return protocol_.SendEnd();
}

bool ProgrammerEngine::RunTarget() {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr) return loader_->RunTarget();
  return true;
}

bool ProgrammerEngine::Fail() {
  EndCommand();
  ctx_.host.CloseProgressWindow();
  return false;
}

void ProgrammerEngine::CancelOperation() {
  protocol_.SendIdleSetup();
  ShowInfo(ctx_, "Operation cancelled.");
  ctx_.host.CloseProgressWindow();
}

bool ProgrammerEngine::Step(int64_t index, int32_t size, int offset) {
  if (ProgressStep(ctx_, index, size, offset)) return true;
  CancelOperation();
  return false;
}

bool ProgrammerEngine::Open(bool checkId, const std::string& caption) {
  ctx_.cancel = false;
  if (checkId && !CheckTargetDeviceID()) return false;
  ctx_.host.ShowProgressWindow(ProgressWindow::Serial, caption);
  ctx_.host.SetProgressPosition(0);
  return true;
}

bool ProgrammerEngine::RunRegions(Walk walk, bool showMessages) {
  if (!Open(walk == Walk::Program, "Orvane Programmer - Serial")) return false;
  const std::function<bool()> regionWalks[] = {
      [this] { return ProgramRegion(); }, [this] { return VerifyRegion(); },
      [this] { return ReadRegion(); },
      [this, showMessages] { return BlankCheckRegion(showMessages); }};
  // Each walk has reported, closed its window and ended the command itself when it fails.
  if (!WalkSelectedRegions(
          ctx_, walk, [this] { return protocol_.SendSetup(-1) || Fail(); },
          regionWalks[static_cast<int>(walk)])) {
    return false;
  }
  ctx_.host.CloseProgressWindow();
  return protocol_.SendIdleSetup();
}

bool ProgrammerEngine::ProgramDevice() {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr) return loader_->ProgramDevice();
  return RunRegions(Walk::Program, true);
}
bool ProgrammerEngine::VerifyDevice() {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr) return loader_->VerifyDevice();
  return RunRegions(Walk::Verify, true);
}
bool ProgrammerEngine::ReadDevice() {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr) return loader_->ReadDevice();
  return RunRegions(Walk::Read, true);
}
bool ProgrammerEngine::BlankCheckDevice(bool showMessages) {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr)
    return loader_->BlankCheckDevice(showMessages);
  return RunRegions(Walk::BlankCheck, showMessages);
}

bool ProgrammerEngine::ProgramRegion() {
  const RegionRecord& region = Region();
  const int32_t blockSize = region.BlockSize;
  // Blocks lie on the programmer's grid: a region starting `lead` words into a block is written
  // in blocks that each carry the `lead` words before their index, one more block at the end.
  const int32_t lead = region.Start % blockSize;
  for (int64_t index = 0; index - lead < region.Size; index += blockSize) {
    const auto start = static_cast<int32_t>(index);
    const int32_t first = std::max<int32_t>(0, start - lead);
    const int32_t end = std::min<int32_t>(region.Size, start - lead + blockSize);
    bool empty = true;
    for (int32_t r = first; r < end && empty; ++r) {
      empty = ctx_.selected.image.ReadWord(RegionWordAddress(region, r)) == NoData;
    }
    if (!empty && !protocol_.WriteTargetBlock(start, blockSize) && !ctx_.cancel) {
      EndCommand();
      ShowError(ctx_, Format("%s programming error at %04lX.", region.Name.c_str(),
                             static_cast<long>(DisplayAddress(
                                 ctx_.selected.device, ctx_.selected.CurrentRegion, start))));
      ctx_.host.CloseProgressWindow();
      return false;
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ProgrammerEngine::VerifyRegion() {
  const int32_t start = Region().Start;
  switch (VerifyRegionInReads(
      ctx_, [&](int32_t index) { return protocol_.SetAddress(start + index); },
      [&](int n, std::span<int32_t> words) { return protocol_.ReadTargetWords(n, words); },
      [&](int64_t index, int32_t size) { return Step(index, size); })) {
    case VerifyEnd::Done:
      return true;
    case VerifyEnd::Failed:
      return Fail();
    case VerifyEnd::Stopped:
      break;
  }
  return false;
}

bool ProgrammerEngine::ReadRegion() {
  const RegionRecord& region = Region();
  if (region.Size <= 0) return true;
  if (!protocol_.SetAddress(region.Start)) return Fail();
  std::array<int32_t, kMaxWordsPerRead> words{};
  for (int32_t index = 0; index < region.Size; index += kMaxWordsPerRead) {
    const int n = std::min<int32_t>(kMaxWordsPerRead, region.Size - index);
    if (!protocol_.ReadTargetWords(n, words)) return Fail();
    for (int i = 0; i < n; ++i) {
      ctx_.selected.image.WriteWord(RegionWordAddress(region, index + i),
                                    words[static_cast<std::size_t>(i)]);
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ProgrammerEngine::NotBlank(int32_t index, int32_t value, bool showMessages) {
  const RegionRecord& region = Region();
  if (showMessages) {
    EndCommand();
    ShowError(ctx_, Format("%s not blank at %04lX = %04lX.", region.Name.c_str(),
                           static_cast<long>(DisplayAddress(ctx_.selected.device,
                                                            ctx_.selected.CurrentRegion, index)),
                           static_cast<long>(value)));
  } else {
    protocol_.SendIdleSetup();
  }
  ctx_.host.CloseProgressWindow();
  return false;
}

bool ProgrammerEngine::BlankCheckRegion(bool showMessages) {
  const RegionRecord& region = Region();
  if (region.Type == RegionType::CONFIG) {
    for (int32_t index = 0; index < region.Size; ++index) {
      const int32_t value = protocol_.ReadTargetWord(index);
      if (value < 0) return Fail();
      const ConfigWord& word = ctx_.selected.device.ConfigWordAt(index);
      if ((value & word.ConfigMask) != (word.ConfigBase & word.ConfigMask)) {
        return NotBlank(index, value, showMessages);
      }
      if (!Step(index, region.Size)) return false;
    }
    return true;
  }
  for (int32_t index = 0; index < region.Size; index += kBlankCheckRun) {
    const int n = std::min<int32_t>(kBlankCheckRun, region.Size - index);
    if (!protocol_.SetAddress(region.Start + index)) return Fail();
    const int reply = protocol_.BlankCheckWords(n);
    if (reply < 0) return Fail();
    if (reply > 0) {
      const int32_t word = index + reply - 1;
      int32_t value = 0;
      if (showMessages && !protocol_.ReadTargetWords(1, std::span(&value, 1))) return Fail();
      return NotBlank(word, value, showMessages);
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ProgrammerEngine::CheckTargetDeviceID() {
  if (!ctx_.options.VerifyDeviceID) return true;
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::DID)) return true;
  int32_t id = -1;
  if (!protocol_.SendSetup(-1) || (id = protocol_.ReadTargetWord(0)) < 0) {
    EndCommand();
    return false;
  }
  if (!protocol_.SendIdleSetup()) {
    EndCommand();
    return false;
  }
  if (!MatchDeviceID(ctx_.selected.device, id)) {
    EndCommand();
    ShowError(ctx_, "Target Device does not match selected device.");
    return false;
  }
  return true;
}

bool ProgrammerEngine::ShowTargetInfo() {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr) return loader_->ShowTargetInfo();
  ctx_.cancel = false;
  const char* title = "";
  switch (ctx_.programmer.ProgrammerType) {
    case kSerialProgrammer:
      title = "Orvane Serial Programmer\n\n";
      break;
    case kUsbProgrammer:
      title = "Orvane USB Programmer\n\n";
      break;
    case kR7Programmer:
      title = "Orvane R7 Programmer\n\n";
      break;
    default:
      break;
  }
  const int major = (ctx_.programmer.FirmwareVersion >> 4) & 0xF;
  const int minor = ctx_.programmer.FirmwareVersion & 0xF;
  std::string text;
  if (FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::DID)) {
    int32_t id = -1;
    if (!protocol_.SendSetup(-1) || (id = protocol_.ReadTargetWord(0)) < 0) {
      EndCommand();
      return false;
    }
    ctx_.programmer.TargetDeviceID = id;
    const char* verdict = MatchDeviceID(ctx_.selected.device, id)
                              ? "Target device matches selected device."
                              : "Target device does not match selected device.";
    text = Format("%sFirmware version is %01X.%01X.\n\nTarget Device ID is %04lX.\n\n%s", title,
                  major, minor, static_cast<long>(id), verdict);
  } else {
    text = Format("%sFirmware version is %01X.%01X.\n\nTarget device has no Device ID.", title,
                  major, minor);
  }
  EndCommand();
  ShowInfo(ctx_, text);
  return true;
}

int ProgrammerEngine::ReadTargetDeviceID() {
  ctx_.cancel = false;
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::DID)) return 0;
  int32_t id = -1;
  if (protocol_.SendSetup(-1)) id = protocol_.ReadTargetWord(0);
  EndCommand();
  return id;
}

bool ProgrammerEngine::EraseDevice(bool showMessages) {
  if (ctx_.programmer.LoaderMode && loader_ != nullptr) return loader_->EraseDevice(showMessages);
  (void)showMessages;  // this engine always reports its erase failures
  if (!Open(true, Format("%s - Erasing", ctx_.ProgramName.c_str()))) return false;
  if (EraseByAlgorithm()) {
    ctx_.host.SetProgressPosition(100);
    ctx_.host.CloseProgressWindow();
    return protocol_.SendIdleSetup();
  }
  if (ctx_.cancel) return false;  // the cancel path has reported and closed already
  EndCommand();
  ShowError(ctx_, "Erase failed.");
  ctx_.host.CloseProgressWindow();
  return false;
}

// ---- Erase algorithms ------------------------------------------------------------------------

bool ProgrammerEngine::E(RegionType type) {
  return FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type) &&
         IsRegionSelected(ctx_.selected.device, ctx_.selected.CurrentRegion, ctx_.options,
                          RegionOp::Erase);
}

void ProgrammerEngine::EraseCaption() {
  ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Erasing"));
}

bool ProgrammerEngine::SendErase() {
  return protocol_.SendCommandLine(kCmdErase);
}

bool ProgrammerEngine::BulkCurrent() {
  return protocol_.SendSetup(-1) && SendErase();
}

bool ProgrammerEngine::Bulk(RegionType type) {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type);
  return BulkCurrent();
}

bool ProgrammerEngine::Blocks(RegionType type, bool wordByWord) {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type);
  const RegionRecord& region = Region();
  EraseCaption();
  if (!protocol_.SendSetup(-1)) return false;
  // A block size below one would never move on; such a description erases word by word.
  const int32_t step = wordByWord ? 1 : std::max<int32_t>(1, region.EraseBlockSize);
  for (int64_t index = 0; index < region.Size; index += step) {
    if (!protocol_.SetAddress(region.Start + static_cast<int32_t>(index)) || !SendErase()) {
      return false;
    }
    if (!Step(index, region.Size)) return false;
  }
  return true;
}

bool ProgrammerEngine::Blankfill(RegionType type) {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type);
  const RegionRecord& region = Region();
  EraseCaption();
  if (!protocol_.SendSetup(-1)) return false;
  for (int32_t index = 0; index < region.Size; ++index) {
    if (!protocol_.WriteTargetWord(index, region.Mask)) return false;
    if (!Step(index, region.Size, 0)) return false;
  }
  return true;
}

bool ProgrammerEngine::Once(RegionType type) {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type);
  EraseCaption();
  return protocol_.SendSetup(-1) && protocol_.SetAddress(Region().Start) && SendErase();
}

bool ProgrammerEngine::RestoreConfig(bool withProgress) {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::CONFIG);
  const RegionRecord& region = Region();
  if (withProgress) EraseCaption();
  for (int32_t j = 0; j < region.Size; ++j) {
    const ConfigWord& word = ctx_.selected.device.ConfigWordAt(j);
    if (!protocol_.SendSetup(word.ConfigMask) || !protocol_.WriteTargetWord(j, word.ConfigBase)) {
      return false;
    }
    if (withProgress && !Step(j, region.Size)) return false;
  }
  return true;
}

bool ProgrammerEngine::Keep(RegionType type, int32_t& value, bool& kept) {
  value = 0;
  kept = false;
  // Nothing to keep when the device has no such region or the user asked to erase it.
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type) || E(type)) return true;
  if (!protocol_.SendSetup(-1)) return false;
  value = protocol_.ReadTargetWord(0);
  kept = value >= 0;
  return kept;
}

bool ProgrammerEngine::PutBack(RegionType type, int32_t value, bool kept, const char* failure) {
  if (!kept) return true;
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type);
  if (protocol_.SendSetup(-1) && protocol_.WriteTargetWord(0, value)) return true;
  ShowError(ctx_, failure);
  return false;
}

bool ProgrammerEngine::LowVoltageBlocks() {
  if (E(RegionType::CODE) && !Blocks(RegionType::CODE, false)) return false;
  if (E(RegionType::DATA)) {
    const bool ok =
        ctx_.options.LowVoltageErase ? Blankfill(RegionType::DATA) : Bulk(RegionType::DATA);
    if (!ok) return false;
  }
  if (E(RegionType::UID) && !Once(RegionType::UID)) return false;
  if (E(RegionType::CONFIG) && !RestoreConfig(true)) return false;
  return true;
}

bool ProgrammerEngine::EraseByAlgorithm() {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::CODE);
  return EraseAlgorithm(Region().Algorithm);
}

bool ProgrammerEngine::EraseAlgorithm(int32_t algorithm) {
  using T = RegionType;
  const bool lv = ctx_.options.LowVoltageErase;
  constexpr const char* kCalibrationError = "Calibration programming error.";
  constexpr const char* kBackupError = "Backup calibration programming error.";
  auto progress = [this](int percent) { ctx_.host.SetProgressPosition(percent); };

  switch (algorithm) {
    case 1:
    case 7: {
      for (T type : {T::CONFIG, T::UID, T::CODE}) {
        if (E(type)) {
          if (!BulkCurrent()) return false;
          break;
        }
      }
      return !E(T::DATA) || Bulk(T::DATA);
    }
    case 2:
    case 12:
      if (E(T::UID)) {
        if (!protocol_.SendSetup(-1)) return false;
        if (ctx_.selected.device.CoreType == 12 && !protocol_.SetAddress(Region().Start))
          return false;
        return SendErase();
      }
      if (E(T::CONFIG)) return BulkCurrent();
      if (E(T::CODE)) return BulkCurrent();
      return true;
    case 3:
    case 11:
      if (lv) {
        if (E(T::CODE) && !Blocks(T::CODE, false)) return false;
        if (E(T::DATA) && !Blankfill(T::DATA)) return false;
        if (E(T::UID) && !Once(T::UID)) return false;
        return !E(T::CONFIG) || RestoreConfig(true);
      }
      if (E(T::CONFIG)) return BulkCurrent() && RestoreConfig(false);
      if (E(T::UID)) return BulkCurrent();
      if (E(T::CODE) && !BulkCurrent()) return false;
      return !E(T::DATA) || BulkCurrent();
    case 4:
      return LowVoltageBlocks();
    case 5: {
      if (E(T::CODE)) {
        int32_t calibration = 0;
        bool kept = false;
        if (!Keep(T::CALIB, calibration, kept)) return false;
        const bool eraseConfig = E(T::CONFIG);
        FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, T::CONFIG);
        if (!protocol_.SendSetup(-1)) return false;
        int32_t config = protocol_.ReadTargetWord(0);
        if (config < 0) return false;
        if (eraseConfig) config |= ctx_.selected.device.ConfigWordAt(0).ConfigMask;
        progress(25);
        if (!(E(T::UID) ? Bulk(T::CONFIG) : Bulk(T::CODE))) return false;
        progress(50);
        if (!PutBack(T::CALIB, calibration, kept, kCalibrationError)) return false;
        FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, T::CONFIG);
        if (!protocol_.SendSetup(-1) || !protocol_.WriteTargetWord(0, config) ||
            protocol_.ReadTargetWord(0) != config) {
          ShowError(ctx_, "Configuration programming error.");
          return false;
        }
        progress(75);
      }
      return !E(T::DATA) || BulkCurrent();
    }
    case 6:
    case 8:
      if (lv) {
        if (E(T::CODE) && !Blocks(T::CODE, false)) return false;
        if (E(T::DATA) && !Blocks(T::DATA, true)) return false;
        if (E(T::UID) && !Once(T::UID)) return false;
        if (E(T::CONFIG)) {
          EraseCaption();
          if (!protocol_.SendSetup(-1)) return false;
          for (int32_t j = 0; j < Region().Size; ++j) {
            if (!protocol_.SetAddress(Region().Start + j) || !SendErase()) return false;
          }
        }
        return true;
      }
      if (E(T::UID)) return BulkCurrent();
      if (E(T::CONFIG)) return BulkCurrent();
      if (E(T::CODE) && !BulkCurrent()) return false;
      return !E(T::DATA) || BulkCurrent();
    case 9:
      if (lv) return LowVoltageBlocks();
      if (E(T::UID)) {
        if (!Bulk(T::CONFIG)) return false;
      } else if (E(T::CONFIG)) {
        if (!Bulk(T::CODE)) return false;
      } else if (E(T::CODE)) {
        if (!BulkCurrent()) return false;
      }
      return !E(T::DATA) || BulkCurrent();
    case 10: {
      int32_t calibration = 0;
      bool kept = false;
      if (E(T::UID)) {
        if (!Keep(T::CALIB, calibration, kept)) return false;
        progress(20);
        FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, T::UID);
        if (!protocol_.SendSetup(-1)) return false;
        const int32_t backup = protocol_.ReadTargetWord(0);
        if (backup < 0) return false;
        progress(40);
        if (!SendErase()) return false;
        progress(60);
        if (!protocol_.SendSetup(-1) || !protocol_.WriteTargetWord(0, backup)) {
          ShowError(ctx_, kBackupError);
          return false;
        }
        progress(80);
        if (!PutBack(T::CALIB, calibration, kept, kCalibrationError)) return false;
        progress(100);
        return true;
      }
      if (E(T::CODE)) {
        if (!Keep(T::CALIB, calibration, kept)) return false;
        progress(33);
        if (!Bulk(T::CODE)) return false;
        progress(67);
        if (!PutBack(T::CALIB, calibration, kept, kCalibrationError)) return false;
        progress(100);
      }
      return true;
    }
    case 13:
      if (E(T::CONFIG)) return BulkCurrent();
      if (E(T::CODE)) return BulkCurrent();
      return true;
    case 14:
      if (lv) {
        if (E(T::CODE) && !Blocks(T::CODE, false)) return false;
        if (E(T::UID)) {
          EraseCaption();
          if (!Bulk(T::CONFIG)) return false;
        }
        return !E(T::CONFIG) || RestoreConfig(true);
      }
      if (E(T::UID)) return Bulk(T::CONFIG);
      if (E(T::CONFIG)) return Bulk(T::CODE);
      if (E(T::CODE)) return BulkCurrent();
      return true;
    case 15: {
      if (E(T::CODE)) {
        int32_t calibration = 0;
        bool kept = false;
        if (!Keep(T::CALIB, calibration, kept)) return false;
        progress(20);
        if (!Bulk(T::CODE)) return false;
        progress(40);
        if (!PutBack(T::CALIB, calibration, kept, kCalibrationError)) return false;
        progress(60);
      }
      if (E(T::DATA)) {
        if (!protocol_.SendSetup(-1) || !protocol_.SetAddress(Region().Start) || !SendErase()) {
          return false;
        }
        progress(80);
      }
      if (E(T::UID)) {
        if (!protocol_.SendSetup(-1)) return false;
        const int32_t backup = protocol_.ReadTargetWord(0);
        if (backup < 0) return false;
        progress(85);
        if (!SendErase()) return false;
        progress(90);
        if (!protocol_.SendSetup(-1) || !protocol_.WriteTargetWord(0, backup)) {
          ShowError(ctx_, kBackupError);
          return false;
        }
        progress(100);
      }
      return true;
    }
    case 16:
      if (lv) return LowVoltageBlocks();
      if (E(T::CONFIG)) {
        if (!BulkCurrent() || !RestoreConfig(false)) return false;
      } else {
        if (E(T::CODE) && !BulkCurrent()) return false;
        if (E(T::DATA) && !BulkCurrent()) return false;
      }
      return !E(T::UID) || BulkCurrent();
    case 17:
      if (lv) return LowVoltageBlocks();
      if (E(T::CODE) && !BulkCurrent()) return false;
      if (E(T::DATA) && !BulkCurrent()) return false;
      if (E(T::CONFIG)) return BulkCurrent() && RestoreConfig(false);
      return true;
    case 24:
    case 25:
    case 26:
    case 33:
      if (E(T::CONFIG)) return BulkCurrent();
      if (E(T::CODE)) return BulkCurrent();
      if (E(T::DATA)) {
        EraseCaption();
        return BulkCurrent();
      }
      return true;
    case 30:
    case 31:
      if (lv) {
        if (E(T::CODE) && !Blocks(T::CODE, false)) return false;
        if (E(T::CALIB) && !Blocks(T::CALIB, false)) return false;
        if (E(T::DATA) && !Blocks(T::DATA, false)) return false;
        return !E(T::CONFIG) || RestoreConfig(true);
      }
      if (E(T::CODE)) {
        EraseCaption();
        // Clear the code-protection words first; a refusal here does not stop the erase.
        FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, T::CONFIG);
        for (int32_t word : {3, 4}) {
          if (!protocol_.SendSetup(ctx_.selected.device.ConfigWordAt(word).ConfigMask))
            return false;
          protocol_.WriteTargetWord(word, 0);
        }
        if (!Bulk(T::CODE)) return false;
      } else if (E(T::CALIB)) {
        EraseCaption();
        if (!BulkCurrent()) return false;
      } else if (E(T::DATA)) {
        EraseCaption();
        if (!BulkCurrent()) return false;
      }
      return !E(T::CONFIG) || RestoreConfig(true);
    default:
      ctx_.host.CloseProgressWindow();
      ShowError(ctx_, "Invalid erase algorithm.");
      return false;
  }
}

}  // namespace korvia
