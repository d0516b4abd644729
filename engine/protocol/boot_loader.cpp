#include "engine/protocol/boot_loader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/app_context.h"
#include "app/messages.h"
#include "engine/protocol/programmer_engine.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/region_walk.h"

namespace korvia {
namespace {

constexpr int kStatusIndexUsb = 7;   // user-code status: word 7 of the user ID region
constexpr int kStatusIndexTop = 3;   // word 3 of the protected first block
constexpr int kMaxStatusBlock = 16;  // the status block is kept in a 16-word buffer
constexpr int32_t kProtectedBase14 = 0x8000;
constexpr int32_t kProtectedBase18 = 0x800000;
constexpr const char* kLoaderCaption = "Orvane Programmer - Loader";

}  // namespace

BootLoader::BootLoader(AppContext& ctx, ProgrammerProtocol& wire) : ctx_(ctx), wire_(wire) {}

const RegionRecord& BootLoader::Region() const {
  return ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)];
}

bool BootLoader::UsbLoader() const {
  return ctx_.programmer.ProgrammerType == kUsbBootLoader;
}

bool BootLoader::CheckAck() {
  const int ack = wire_.ReceiveByte();
  if (ack < 0) return false;
  if (ack != 0) {
    ShowError(ctx_, "Bad acknowledge from target.");
    return false;
  }
  return true;
}

bool BootLoader::SendAddressDirect(int32_t address) {
  const uint8_t command[] = {kCmdAddress, static_cast<uint8_t>(address),
                             static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address >> 16)};
  return wire_.SendBytes(command) && CheckAck();
}

bool BootLoader::LoaderSetAddress(int32_t address) {
  if (address != addressCache_ && !SendAddressDirect(address)) {
    InvalidateAddress();
    return false;
  }
  addressCache_ = address + 1;
  return true;
}

bool BootLoader::ReadLoaderWords(int n, std::span<int32_t> out) {
  if (n < 1 || n > kMaxWordsPerRead || static_cast<std::size_t>(n) > out.size()) return false;
  const uint8_t command[] = {kCmdRead, static_cast<uint8_t>(2 * n)};
  std::array<uint8_t, 2 * kMaxWordsPerRead> bytes{};
  if (!wire_.SendBytes(command) ||
      !wire_.ReceiveBytes(std::span(bytes).first(static_cast<std::size_t>(2 * n)))) {
    InvalidateAddress();
    return false;
  }
  const int32_t mask = Region().Mask | 0xFF;
  for (int w = 0; w < n; ++w) {
    out[static_cast<std::size_t>(w)] = (bytes[2 * w] | bytes[2 * w + 1] << 8) & mask;
  }
  if (n > 1) InvalidateAddress();
  return true;
}

int32_t BootLoader::ReadLoaderWord(int32_t index) {
  int32_t word = 0;
  if (!LoaderSetAddress(Region().Address + index) || !ReadLoaderWords(1, std::span(&word, 1))) {
    return -1;
  }
  return word;
}

bool BootLoader::WriteLoaderWord(int32_t index, int32_t value) {
  if (!LoaderSetAddress(Region().Address + index)) return false;
  const uint8_t command[] = {kCmdWrite, 2, static_cast<uint8_t>(value),
                             static_cast<uint8_t>(value >> 8)};
  return wire_.SendBytes(command) && wire_.ReceiveByte() == 0;
}

bool BootLoader::WriteVerifyLoaderWord(int32_t index, int32_t value) {
  return WriteLoaderWord(index, value) && ReadLoaderWord(index) == value;
}

bool BootLoader::WriteLoaderBlock(int32_t start) {
  const RegionRecord& region = Region();
  const int32_t blockSize = region.BlockSize;
  const int32_t end = std::min(start + blockSize, region.Size);
  int32_t first = -1;
  for (int32_t i = start; i < end && first < 0; ++i) {
    if (ctx_.selected.image.ReadWord(RegionWordAddress(region, i)) != NoData) first = i;
  }
  if (first < 0) return true;
  if (region.Type == RegionType::CODE) {
    const bool clear = UsbLoader() ? first >= LoaderStart : start < LoaderEnd;
    if (!clear) {
      ShowError(ctx_, "Cannot program over Loader.");
      return false;
    }
  }
  if (!LoaderSetAddress(region.Address + start)) return false;

  std::vector<int32_t> words;
  for (int32_t i = start; i < start + blockSize; ++i) {
    // Empty words, and words past the region, go out as the region's Mask.
    const int32_t word =
        i < region.Size ? ctx_.selected.image.ReadWord(RegionWordAddress(region, i)) : -1;
    words.push_back(word & region.Mask);
  }
  // The loader moves its pointer past every word written.
  InvalidateAddress();
  if (ctx_.programmer.ProgrammerType == kR7Programmer || UsbLoader()) {
    std::vector<uint8_t> command{kCmdWrite, static_cast<uint8_t>(2 * blockSize)};
    for (int32_t word : words) {
      command.push_back(static_cast<uint8_t>(word));
      command.push_back(static_cast<uint8_t>(word >> 8));
    }
    if (!wire_.SendBytes(command) || wire_.ReceiveByte() != 0) return false;
  } else {
    for (int32_t word : words) {
      const uint8_t command[] = {kCmdWrite, 2, static_cast<uint8_t>(word),
                                 static_cast<uint8_t>(word >> 8)};
      if (!wire_.SendBytes(command) || wire_.ReceiveByte() != 0) return false;
    }
  }
  return ReadLoaderWord(start + blockSize - 1) == words.back();
}

int32_t BootLoader::ReadUserCodeStatus() {
  const RegionType type = UsbLoader() ? RegionType::UID : RegionType::CODE;
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type)) return -1;
  InvalidateAddress();
  if (UsbLoader()) return ReadLoaderWord(kStatusIndexUsb);
  return ReadLoaderWord(
      (ctx_.selected.device.CoreType == 18 ? kProtectedBase18 : kProtectedBase14) +
      kStatusIndexTop);
}

bool BootLoader::WriteUserCodeStatus(int32_t value) {
  const RegionType type = UsbLoader() ? RegionType::UID : RegionType::CODE;
  if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type)) return false;
  InvalidateAddress();
  const int32_t base = UsbLoader()                           ? 0
                       : ctx_.selected.device.CoreType == 18 ? kProtectedBase18
                                                             : kProtectedBase14;
  // The status word is where ReadUserCodeStatus looks for it: word 7 for the USB loader.
  const int32_t status = UsbLoader() ? kStatusIndexUsb : kStatusIndexTop;
  const RegionRecord& region = Region();
  if (region.BlockSize <= 4) {
    for (int32_t j = 0; j <= region.BlockSize - 2; ++j) {
      if (!WriteLoaderWord(base + j, region.Mask)) return false;
    }
    return WriteVerifyLoaderWord(base + status, value);
  }
  if (region.BlockSize > kMaxStatusBlock) return false;
  std::array<int32_t, kMaxStatusBlock> block{};
  for (int32_t i = 0; i < region.BlockSize; ++i) {
    block[static_cast<std::size_t>(i)] = ReadLoaderWord(base + i);
    if (block[static_cast<std::size_t>(i)] < 0) return false;
  }
  if (status < region.BlockSize) block[static_cast<std::size_t>(status)] = value;
  for (int32_t i = 0; i < region.BlockSize - 1; ++i) {
    if (!WriteLoaderWord(base + i, block[static_cast<std::size_t>(i)])) return false;
  }
  const int32_t last = region.BlockSize - 1;
  return WriteVerifyLoaderWord(base + last, block[static_cast<std::size_t>(last)]);
}

bool BootLoader::BeginCommand() {
  LoaderDeviceID = 0;
  LoaderStart = 0;
  LoaderEnd = 0;
  ctx_.programmer.FirmwareVersion = 0;
  ctx_.cancel = false;
  InvalidateAddress();
  if (!wire_.Attention()) return false;

  if (!SendAddressDirect(kIdentificationAddress)) return false;
  const uint8_t command[] = {kCmdRead, 4};
  std::array<uint8_t, 4> reply{};
  if (!wire_.SendBytes(command) || !wire_.ReceiveBytes(reply)) return false;
  const int type = reply[1];
  ctx_.programmer.FirmwareVersion = reply[0];
  LoaderStart = reply[2] * 256 + reply[3] * 65536;
  LoaderEnd = type == 254 ? LoaderStart : kLoaderTopEnd;
  switch (type) {
    case 239:
      ctx_.programmer.ProgrammerType = kUsbBootLoader;
      break;
    case 252:
      ctx_.programmer.ProgrammerType = kR7Programmer;
      break;
    case 253:
      ctx_.programmer.ProgrammerType = kUsbProgrammer;
      break;
    case 254:
      ctx_.programmer.ProgrammerType = kSerialProgrammer;
      break;
    default:
      break;
  }
  if (ctx_.programmer.FirmwareVersion < 0x30) {
    ShowError(ctx_, "Target version not supported.");
    return false;
  }
  if (identifyOnly_ && type >= 252 && type <= 254) return true;

  if (type == 239 || type > 251) {
    if (!FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::DID))
      return false;
    InvalidateAddress();
    LoaderDeviceID = ReadLoaderWord(0);
    if (LoaderDeviceID < 0) return false;
  } else {
    LoaderDeviceID = type * 16;
  }
  if (MatchDeviceID(ctx_.selected.device, LoaderDeviceID)) return true;
  ShowError(ctx_, "Incorrect target device selected for loader.");
  const uint8_t run[] = {kCmdRun};
  wire_.SendBytes(run);
  return false;
}

bool BootLoader::RunTarget() {
  ctx_.cancel = false;
  const uint8_t run[] = {kCmdRun};
  wire_.SendBytes(run);
  return true;
}

void BootLoader::Open() {
  ctx_.cancel = false;
  ctx_.host.ShowProgressWindow(ProgressWindow::Loader, kLoaderCaption);
  // An interrupted firmware update would leave the programmer without firmware.
  if (ctx_.programmer.FirmwareUpdateActive) ctx_.host.SetProgressCancelEnabled(false);
  ctx_.host.SetProgressPosition(0);
}

bool BootLoader::Close(bool result) {
  ctx_.host.CloseProgressWindow();
  ctx_.host.SetProgressCancelEnabled(true);
  return result;
}

void BootLoader::CancelOperation() {
  ShowInfo(ctx_, "Operation cancelled.");
  Close(false);
}

bool BootLoader::Step(int64_t index, int32_t size, int offset) {
  if (ProgressStep(ctx_, index, size, offset)) return true;
  CancelOperation();
  return false;
}

bool BootLoader::SendEraseRow(int32_t address) {
  const uint8_t erase[] = {kCmdErase, kLineFeed};
  return SendAddressDirect(address) && wire_.SendBytes(erase) && wire_.ReceiveByte() == 0;
}

bool BootLoader::RewriteResetVector() {
  // The target must start in its loader after the erase: a jump to LoaderStart in the
  // protected first block.
  if (ctx_.selected.device.CoreType == 18) {
    const int32_t base = kProtectedBase18;
    if (!WriteLoaderWord(base, 0xEF00 | (LoaderStart & 0xFF)) ||
        !WriteLoaderWord(base + 1, 0xF000 + LoaderStart / 256)) {
      return false;
    }
    const int32_t lastWord = std::max(base + 2, base + Region().BlockSize - 1);
    for (int32_t a = base + 2; a <= base + Region().BlockSize - 2; ++a) {
      if (!WriteLoaderWord(a, 0xFFFF)) return false;
    }
    return WriteVerifyLoaderWord(lastWord, 0xFFFF);
  }
  const int32_t base = kProtectedBase14;
  return WriteLoaderWord(base, 0x3000 + LoaderStart / 256) && WriteLoaderWord(base + 1, 0x008A) &&
         WriteLoaderWord(base + 2, 0x2800 | (LoaderStart & 0x7FF)) &&
         WriteVerifyLoaderWord(base + 3, 0x3FFF);
}

bool BootLoader::EraseCode() {
  ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Erasing"));
  if (!WriteUserCodeStatus(0)) {
    ShowError(ctx_, "Unable to erase user code status.");
    return false;
  }
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, RegionType::CODE);
  InvalidateAddress();
  const RegionRecord& region = Region();
  const int32_t step = std::max(region.EraseBlockSize, 1);
  if (UsbLoader()) {
    for (int32_t address = LoaderStart; address < region.Size; address += step) {
      if (!SendEraseRow(address)) return false;
      ctx_.host.SetProgressPosition(static_cast<int>(int64_t{address} * 100 / region.Size));
    }
    return true;
  }
  for (int32_t address = LoaderEnd - step; address >= 0; address -= step) {
    if (!SendEraseRow(address)) return false;
    ctx_.host.SetProgressPosition(
        static_cast<int>(100 - int64_t{address} * 100 / std::max(region.Size, 1)));
  }
  return RewriteResetVector();
}

bool BootLoader::RunErase() {
  DeviceRecord& device = ctx_.selected.device;
  const auto erasing = [&](RegionType type) {
    return FindRegion(device, ctx_.selected.CurrentRegion, type) &&
           IsRegionSelected(device, ctx_.selected.CurrentRegion, ctx_.options, RegionOp::Erase);
  };
  if (erasing(RegionType::CODE) && !EraseCode()) return false;
  if (erasing(RegionType::DATA)) {
    ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Erasing"));
    InvalidateAddress();
    const RegionRecord& region = Region();
    for (int32_t i = 0; i < region.Size; ++i) {
      if (!WriteVerifyLoaderWord(i, region.Mask)) return false;
      ctx_.host.SetProgressPosition(static_cast<int>(int64_t{i} * 100 / region.Size));
    }
  }
  if (FindRegion(device, ctx_.selected.CurrentRegion, RegionType::UID) &&
      (UsbLoader() ||
       IsRegionSelected(device, ctx_.selected.CurrentRegion, ctx_.options, RegionOp::Erase))) {
    ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Erasing"));
    InvalidateAddress();
    const uint8_t erase[] = {kCmdErase, kLineFeed};
    if (!SendAddressDirect(Region().Address) || !wire_.SendBytes(erase) || !CheckAck()) {
      return false;
    }
  }
  return true;
}

bool BootLoader::EraseDevice(bool showMessages) {
  (void)showMessages;  // failures are always reported
  ctx_.host.ShowProgressWindow(ProgressWindow::Loader,
                               Format("%s - Erasing", ctx_.ProgramName.c_str()));
  if (ctx_.programmer.FirmwareUpdateActive) ctx_.host.SetProgressCancelEnabled(false);
  ctx_.host.SetProgressPosition(0);
  if (RunErase()) {
    ctx_.host.SetProgressPosition(100);
    return Close(true);
  }
  Close(false);
  ShowError(ctx_, "Erase failed.");
  return false;
}

bool BootLoader::ProgramDevice() {
  Open();
  DeviceRecord& device = ctx_.selected.device;
  for (int r = 0; r < device.RegionCount; ++r) {
    ctx_.selected.CurrentRegion = r;
    const RegionRecord& region = Region();
    if (region.Type == RegionType::UID || region.Type == RegionType::CONFIG) continue;
    if (!IsRegionSelected(device, r, ctx_.options, RegionOp::Program)) continue;
    // A region without a block size has nothing a loader could write.
    if (region.BlockSize <= 0) continue;
    ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Loading"));
    InvalidateAddress();
    for (int32_t start = 0; start < region.Size; start += region.BlockSize) {
      if (!WriteLoaderBlock(start)) {
        ShowError(ctx_, Format("%s loading error at %04lX.", region.Name.c_str(),
                               static_cast<long>(DisplayAddress(device, r, start))));
        return Close(false);
      }
      if (!Step(start, region.Size)) return false;
    }
  }
  int code = 0;
  if (FindRegion(device, code, RegionType::CODE) &&
      IsRegionSelected(device, code, ctx_.options, RegionOp::Program) &&
      !WriteUserCodeStatus(kUserCodeValid)) {
    ShowError(ctx_, "Unable to program user code status.");
    return Close(false);
  }
  return Close(true);
}

bool BootLoader::VerifyRegion() {
  const int32_t address = Region().Address;
  switch (VerifyRegionInReads(
      ctx_,
      [&](int32_t index) {
        InvalidateAddress();
        return LoaderSetAddress(address + index);
      },
      [&](int n, std::span<int32_t> words) { return ReadLoaderWords(n, words); },
      [&](int64_t index, int32_t size) { return Step(index, size); })) {
    case VerifyEnd::Done:
      return true;
    case VerifyEnd::Failed:
      return Close(false);
    case VerifyEnd::Stopped:
      break;
  }
  return false;
}

bool BootLoader::VerifyDevice() {
  Open();
  for (int r = 0; r < ctx_.selected.device.RegionCount; ++r) {
    ctx_.selected.CurrentRegion = r;
    if (Region().Type == RegionType::CONFIG) continue;
    if (!IsRegionSelected(ctx_.selected.device, r, ctx_.options, RegionOp::Verify)) continue;
    ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Verifying"));
    if (!VerifyRegion()) return false;
  }
  return Close(true);
}

void BootLoader::WalkBounds(int32_t& first, int32_t& end) const {
  const RegionRecord& region = Region();
  first = 0;
  end = region.Size;
  if (region.Type != RegionType::CODE) return;
  if (UsbLoader()) {
    first = std::min(LoaderStart, region.Size);
  } else {
    end = std::clamp(LoaderEnd, 0, region.Size);
  }
}

bool BootLoader::ReadWalk(bool blankCheck, bool showMessages) {
  const RegionOp op = blankCheck ? RegionOp::BlankCheck : RegionOp::Read;
  Open();
  for (int r = 0; r < ctx_.selected.device.RegionCount; ++r) {
    ctx_.selected.CurrentRegion = r;
    if (!IsRegionSelected(ctx_.selected.device, r, ctx_.options, op)) continue;
    const RegionRecord& region = Region();
    ctx_.host.SetProgressCaption(RegionCaption(ctx_, blankCheck ? "Blank Checking" : "Reading"));
    InvalidateAddress();
    int32_t first = 0;
    int32_t end = 0;
    WalkBounds(first, end);
    if (first >= end) continue;
    if (!LoaderSetAddress(region.Address + first)) return Close(false);
    std::array<int32_t, kMaxWordsPerRead> words{};
    for (int32_t index = first; index < end; index += kMaxWordsPerRead) {
      const int n = std::min<int32_t>(kMaxWordsPerRead, end - index);
      if (!ReadLoaderWords(n, words)) return Close(false);
      for (int i = 0; i < n; ++i) {
        const int32_t value = words[static_cast<std::size_t>(i)];
        if (!blankCheck) {
          ctx_.selected.image.WriteWord(RegionWordAddress(region, index + i), value);
          continue;
        }
        bool blank = value == region.Mask;
        if (region.Type == RegionType::CONFIG) {
          const ConfigWord& word = ctx_.selected.device.ConfigWordAt(index + i);
          blank = (value & word.ConfigMask) == (word.ConfigBase & word.ConfigMask);
        }
        if (blank) continue;
        if (showMessages) {
          ShowError(ctx_,
                    Format("%s not blank at %04lX = %04lX.", region.Name.c_str(),
                           static_cast<long>(DisplayAddress(ctx_.selected.device, r, index + i)),
                           static_cast<long>(value)));
        }
        return Close(false);
      }
      if (!Step(index, region.Size)) return false;
    }
  }
  return Close(true);
}

bool BootLoader::ReadDevice() {
  return ReadWalk(false, true);
}

bool BootLoader::BlankCheckDevice(bool showMessages) {
  return ReadWalk(true, showMessages);
}

bool BootLoader::ShowTargetInfo() {
  ctx_.cancel = false;
  const int32_t status = ReadUserCodeStatus();
  if (status < 0) return false;
  const char* title = UsbLoader() ? "Orvane USB Loader" : "Orvane Loader";
  ShowInfo(ctx_, Format("%s\n\nTarget firmware version is %01X.%01X.\n\nTarget Device ID is "
                        "%04lX.\n\nUser code status: %s",
                        title, (ctx_.programmer.FirmwareVersion >> 4) & 0xF,
                        ctx_.programmer.FirmwareVersion & 0xF, static_cast<long>(LoaderDeviceID),
                        status == kUserCodeValid ? "OK\n" : "Invalid/none\n"));
  return true;
}

}  // namespace korvia
