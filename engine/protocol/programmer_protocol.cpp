#include "engine/protocol/programmer_protocol.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/port_value.h"

namespace korvia {
namespace {

constexpr const char* kBadAcknowledge = "Bad acknowledge from programmer.";

void PutWord(std::vector<uint8_t>& bytes, int32_t word, int wordBytes) {
  for (int b = 0; b < wordBytes; ++b) bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
}

}  // namespace

std::array<uint8_t, kSetupBlockSize> BuildSetupBlock(AppContext& ctx, int32_t mask, bool idle) {
  DeviceRecord& device = ctx.selected.device;
  const RegionRecord& region = device.Regions[static_cast<std::size_t>(ctx.selected.CurrentRegion)];
  // The R7 programmer needs bit 6 of the power-up flags; the device keeps the forced value until
  // its description is loaded again.
  if (ctx.programmer.ProgrammerType == kR7Programmer) {
    device.PowerUp |= 0x40;
  } else {
    device.PowerUp &= ~0x40;
  }
  const int32_t maskValue = mask == -1 ? region.Mask : mask;
  const int powerUp = (device.PowerUp & 0xFF) + (idle ? 0x80 : 0);
  uint8_t options = 0;
  if (ctx.options.ProgramFast) options |= 0x01;
  if (ctx.options.LowVoltageErase) options |= 0x02;
  return {
      static_cast<uint8_t>(maskValue),        static_cast<uint8_t>(maskValue >> 8),
      static_cast<uint8_t>(region.ProgTime),  static_cast<uint8_t>(region.ProgTime >> 8),
      static_cast<uint8_t>(region.EraseTime), static_cast<uint8_t>(region.EraseTime >> 8),
      static_cast<uint8_t>(powerUp),          static_cast<uint8_t>(device.CoreType),
      static_cast<uint8_t>(region.Type),      static_cast<uint8_t>(region.Algorithm),
      static_cast<uint8_t>(region.BlockSize), static_cast<uint8_t>(region.ProgCount),
      static_cast<uint8_t>(region.ProgMult),  options,
      static_cast<uint8_t>(device.VppVolt),   static_cast<uint8_t>(device.VddMax),
  };
}

ProgrammerProtocol::ProgrammerProtocol(AppContext& ctx, ProgrammerTransport& serial,
                                       ProgrammerTransport* usb)
    : ctx_(ctx), serial_(serial), usb_(usb) {}

ProgrammerTransport* ProgrammerProtocol::Transport() {
  if (!IsUsbPort(ctx_.programmer.PortValue)) return &serial_;
  const auto index = static_cast<std::size_t>(ctx_.programmer.PortValue - kFirstUsbPort);
  return usb_ != nullptr && index < ctx_.programmer.UsbLinkCount ? usb_ : nullptr;
}

const RegionRecord& ProgrammerProtocol::Region() const {
  return ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)];
}

int ProgrammerProtocol::WordBytes() const {
  return ctx_.selected.device.CoreType >= 24 ? 3 : 2;
}

bool ProgrammerProtocol::SendBytes(std::span<const uint8_t> bytes) {
  ProgrammerTransport* transport = Transport();
  return transport != nullptr && transport->SendBytes(bytes);
}

int ProgrammerProtocol::ReceiveByte() {
  ProgrammerTransport* transport = Transport();
  return transport != nullptr ? transport->ReceiveByte() : -1;
}

bool ProgrammerProtocol::ReceiveBytes(std::span<uint8_t> bytes) {
  ProgrammerTransport* transport = Transport();
  return transport != nullptr && transport->ReceiveBytes(bytes);
}

bool ProgrammerProtocol::CheckAck() {
  const int ack = ReceiveByte();
  if (ack < 0) return false;
  if (ack != 0) {
    ShowError(ctx_, kBadAcknowledge);
    return false;
  }
  return true;
}

bool ProgrammerProtocol::SendAddressCommand(int32_t address) {
  const uint8_t command[] = {kCmdAddress, static_cast<uint8_t>(address),
                             static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address >> 16)};
  return SendBytes(command) && CheckAck();
}

bool ProgrammerProtocol::SetAddress(int32_t address) {
  if (address != addressCache_ && !SendAddressCommand(address)) {
    // Where the pointer stands after a failed command nobody knows.
    InvalidateAddress();
    return false;
  }
  // The one-word step that follows moves the pointer on, whether or not an address was sent.
  addressCache_ = address + 1;
  return true;
}

bool ProgrammerProtocol::SendCommandLine(uint8_t command) {
  const uint8_t bytes[] = {command, kLineFeed};
  return SendBytes(bytes) && CheckAck();
}

bool ProgrammerProtocol::SendSetupBlock(int32_t mask, bool idle) {
  InvalidateAddress();
  if (!SendAddressCommand(kSetupAddress)) return false;
  std::vector<uint8_t> command{kCmdWrite, kSetupBlockSize};
  const auto block = BuildSetupBlock(ctx_, mask, idle);
  command.insert(command.end(), block.begin(), block.end());
  return SendBytes(command) && CheckAck() && SendCommandLine(kCmdStart);
}

bool ProgrammerProtocol::SendSetup(int32_t mask) {
  return SendSetupBlock(mask, false);
}

bool ProgrammerProtocol::SendIdleSetup() {
  return SendSetupBlock(-1, true);
}

bool ProgrammerProtocol::ReadTargetWords(int n, std::span<int32_t> out) {
  if (n < 1 || n > kMaxWordsPerRead || static_cast<std::size_t>(n) > out.size()) return false;
  const int wordBytes = WordBytes();
  const uint8_t command[] = {kCmdRead, static_cast<uint8_t>(n * wordBytes)};
  std::array<uint8_t, kMaxWordsPerRead * 3> bytes{};
  const auto received = std::span(bytes).first(static_cast<std::size_t>(n * wordBytes));
  if (!SendBytes(command) || !ReceiveBytes(received)) return false;
  const int32_t mask = Region().Mask | 0xFF;
  for (int w = 0; w < n; ++w) {
    int32_t word = 0;
    for (int b = 0; b < wordBytes; ++b) word |= int32_t{bytes[w * wordBytes + b]} << (8 * b);
    out[static_cast<std::size_t>(w)] = word & mask;
  }
  // The pointer has moved past every word read; the cache only knows single-word steps.
  if (n > 1) InvalidateAddress();
  return true;
}

int32_t ProgrammerProtocol::ReadTargetWord(int32_t index) {
  int32_t word = 0;
  if (!SetAddress(Region().Start + index) || !ReadTargetWords(1, std::span(&word, 1))) return -1;
  return word;
}

bool ProgrammerProtocol::WriteTargetWord(int32_t index, int32_t value) {
  if (!SetAddress(Region().Start + index)) return false;
  const int wordBytes = WordBytes();
  std::vector<uint8_t> command{kCmdWrite, static_cast<uint8_t>(wordBytes)};
  PutWord(command, value, wordBytes);
  return SendBytes(command) && ReceiveByte() == 0;
}

bool ProgrammerProtocol::WriteTargetBlock(int32_t start, int32_t count) {
  const RegionRecord& region = Region();
  const int wordBytes = WordBytes();
  // The byte count travels in one byte; a larger block cannot be described on the wire.
  if (count < 1 || count * wordBytes > 255) return false;
  if (region.Type == RegionType::CONFIG && count == 1) {
    if (!SendSetup(ctx_.selected.device.ConfigWordAt(start).ConfigMask)) return false;
  }
  const int32_t lead = region.Start % count;
  const int32_t base = region.Start + start - lead;
  if (region.Type == RegionType::CODE && base + count > region.Size) {
    if (!SendSetup(0)) return false;
  }
  if (!SetAddress(base)) return false;

  std::vector<uint8_t> command{kCmdWrite, static_cast<uint8_t>(count * wordBytes)};
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = region.Mask;
    // Word i sits at base + i. Only ahead of the region (the first block of a region that starts
    // off the grid) and past its end is it filler; elsewhere the lead words are region words too.
    const int32_t r = start + i - lead;
    if (r >= 0 && r < region.Size) {
      const int32_t word = ctx_.selected.image.ReadWord(RegionWordAddress(region, r));
      if (word != NoData) value = word;
      if (region.Type == RegionType::CONFIG) {
        // Bits the configuration word does not implement always take their fixed values.
        const ConfigWord& config = ctx_.selected.device.ConfigWordAt(r);
        value = (config.ConfigBase & ~config.ConfigMask) | (value & config.ConfigMask);
      }
    }
    PutWord(command, value, wordBytes);
  }
  if (count > 1) InvalidateAddress();
  return SendBytes(command) && ReceiveByte() == 0;
}

int ProgrammerProtocol::BlankCheckWords(int n) {
  const uint8_t command[] = {kCmdBlankCheck, static_cast<uint8_t>(n)};
  InvalidateAddress();
  if (!SendBytes(command)) return -1;
  return ReceiveByte();
}

bool ProgrammerProtocol::SendEnd() {
  if (ctx_.programmer.LoaderMode) return true;
  const uint8_t command[] = {kCmdEnd};
  return SendBytes(command) && CheckAck();
}

bool ProgrammerProtocol::EnterLoader() {
  if (ctx_.programmer.LoaderMode) return true;
  return SendCommandLine(kCmdEnterLoader);
}

int32_t ProgrammerProtocol::ReadVoltages() {
  InvalidateAddress();
  if (!SendAddressCommand(kVoltageAddress)) return -1;
  const uint8_t command[] = {kCmdRead, 3};
  std::array<uint8_t, 3> bytes{};
  if (!SendBytes(command) || !ReceiveBytes(bytes)) return -1;
  return bytes[0] + bytes[1] * 256 + bytes[2] * 65536;
}

bool ProgrammerProtocol::Attention() {
  ProgrammerTransport* transport = Transport();
  if (transport == nullptr) {
    if (IsUsbPort(ctx_.programmer.PortValue))
      ShowError(ctx_, "Unable to communicate.  Check USB cable.");
    return false;
  }
  return transport->Attention();
}

bool ProgrammerProtocol::IdentifyProgrammer() {
  ctx_.programmer.FirmwareVersion = 0;
  ctx_.programmer.LoaderMode = false;
  ctx_.cancel = false;
  InvalidateAddress();

  if (!Attention()) return false;

  if (!SendAddressCommand(kIdentificationAddress)) return false;
  const uint8_t command[] = {kCmdRead, 2};
  std::array<uint8_t, 2> block{};
  if (!SendBytes(command) || !ReceiveBytes(block)) return false;
  ctx_.programmer.FirmwareVersion = block[0];
  ctx_.programmer.ProgrammerType = block[1];
  if (const ProgrammerTransport* used = Transport();
      ctx_.programmer.ProgrammerType == kUsbProgrammer && used != nullptr &&
      used->ProductId() == 2) {
    ctx_.programmer.ProgrammerType = kR7Programmer;
  }

  if (ctx_.programmer.FirmwareVersion < 0x30) {
    ShowError(ctx_, "Target version not supported.");
    return false;
  }
  const int type = ctx_.programmer.ProgrammerType;
  if (type != kSerialProgrammer && type != kUsbProgrammer && type != kR7Programmer) {
    if (!ctx_.programmer.FirmwareUpdateActive && type >= 252 && type <= 254) {
      ShowError(ctx_, "Orvane Programmer firmware invalid.\nSelect Options|Update Firmware.");
      return false;
    }
    ctx_.programmer.LoaderMode = true;
  }
  if (!ctx_.programmer.FirmwareUpdateActive && !ctx_.programmer.LoaderMode &&
      ctx_.programmer.FirmwareVersion < 0x58) {
    ShowInfo(ctx_,
             "A newer firmware version is available.\nTo update your programmer's firmware, "
             "select\nOptions|More Options|Update Programmer Firmware.");
  }
  return true;
}

bool ProgrammerProtocol::ConnectProgrammer() {
  if (!IdentifyProgrammer()) return false;
  if (ctx_.programmer.LoaderMode) return loaderConnect_ && loaderConnect_();
  ctx_.selected.CurrentRegion = 0;
  if (ctx_.programmer.FirmwareUpdateActive) return true;
  return SendIdleSetup();
}

}  // namespace korvia
