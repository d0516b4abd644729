#include "sim/programmer_sim.h"

#include <algorithm>
#include <cmath>

namespace korvia::sim {
namespace {

constexpr uint8_t kAttention = korvia::kCmdAttention;
constexpr uint8_t kAckOk = 0;
constexpr uint8_t kAckFailed = 1;
constexpr uint32_t kErasedLoaderWord = 0xFFFF;
constexpr std::size_t kStatusWord = 3;  // of the protected block
constexpr uint32_t kValidUserCode = 0x55;
constexpr int32_t kUsbLoaderStatusIndex = 7;  // of the user ID region, for the USB loader

bool IsProgrammerType(int type) {
  return type >= 240 && type <= 242;
}

// The loader each programmer's firmware restarts into.
int OwnLoaderType(int programmerType) {
  switch (programmerType) {
    case 241:
      return 253;
    case 242:
      return 252;
    default:
      return 254;
  }
}

}  // namespace

std::array<uint8_t, 3> NominalVolts(const DeviceRecord& device) {
  const uint8_t vpp = static_cast<uint8_t>(device.VppVolt & 0xFF);
  uint8_t vdd = 255;
  if (device.VddMax < 255) {
    const double volts = 307.0 / (255 - device.VddMax);
    vdd = static_cast<uint8_t>(std::clamp(std::lround(volts * 256.0 / 5.0), 0L, 255L));
  }
  return {vpp, vdd, vdd};
}

ProgrammerSimulator::ProgrammerSimulator(SimChip& target, SimSettings settings, SimChip* firmware)
    : target_(target), firmware_(firmware), settings_(std::move(settings)) {
  protectedBlock_.fill(kErasedLoaderWord);
  if (!IsProgrammerType(settings_.programmerType)) {
    inLoader_ = true;
    loaderType_ = settings_.programmerType;
    // A programmer's own loader type with the programmer's chip: a programmer whose firmware is
    // missing, waiting in its loader for an update.
    if (firmware_ != nullptr && loaderType_ >= 252 && loaderType_ <= 254) {
      fromProgrammer_ = true;
      settings_.programmerType = 254 + 240 - loaderType_;
    }
  }
}

void ProgrammerSimulator::Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& reply) {
  for (uint8_t byte : bytes) Receive(byte, reply);
}

void ProgrammerSimulator::Receive(uint8_t byte, std::vector<uint8_t>& reply) {
  ++stats_.received;
  if (pending_.empty()) {
    static constexpr std::string_view kProgrammerCommands = "*arwbepxl";
    static constexpr std::string_view kLoaderCommands = "*arweg";
    const std::string_view known = inLoader_ ? kLoaderCommands : kProgrammerCommands;
    if (known.find(static_cast<char>(byte)) == std::string_view::npos) {
      ++stats_.ignored;
      return;
    }
  }
  pending_.push_back(byte);
  const std::size_t length = CommandLength();
  if (length != 0 && pending_.size() >= length) {
    ++stats_.commands[static_cast<char>(pending_[0])];
    Execute(reply);
    pending_.clear();
  }
}

std::size_t ProgrammerSimulator::CommandLength() const {
  switch (pending_[0]) {
    case '*':
    case 'x':
    case 'g':
      return 1;
    case 'r':
    case 'b':
    case 'e':
    case 'p':
    case 'l':
      return 2;
    case 'a':
      return 4;
    case 'w':
      return pending_.size() < 2 ? 0 : 2 + static_cast<std::size_t>(pending_[1]);
    default:
      return 1;
  }
}

void ProgrammerSimulator::Send(uint8_t byte, std::vector<uint8_t>& reply) {
  reply.push_back(byte);
  ++stats_.sent;
}

void ProgrammerSimulator::Acknowledge(char command, bool ok, std::vector<uint8_t>& reply) {
  const bool spoiled = settings_.badAck.find(command) != std::string::npos;
  Send(ok && !spoiled ? kAckOk : kAckFailed, reply);
}

void ProgrammerSimulator::Execute(std::vector<uint8_t>& reply) {
  if (pending_[0] == kAttention) {
    Send(kAttentionReply, reply);
    return;
  }
  if (inLoader_) {
    ExecuteLoader(reply);
  } else {
    ExecuteProgrammer(reply);
  }
}

int ProgrammerSimulator::WordBytes() const {
  const int coreType = setupValid_ ? setup_[kSetupCoreType] : target_.Device().CoreType;
  return coreType >= 24 ? 3 : 2;
}

void ProgrammerSimulator::ExecuteProgrammer(std::vector<uint8_t>& reply) {
  const char command = static_cast<char>(pending_[0]);
  switch (command) {
    case 'a':
      pointer_ = pending_[1] | (pending_[2] << 8) | (pending_[3] << 16);
      Acknowledge(command, true, reply);
      break;
    case 'r':
      Read(pending_[1], reply);
      break;
    case 'w':
      Acknowledge(command, Write(std::span<const uint8_t>(pending_).subspan(2)), reply);
      break;
    case 'b':
      Send(BlankCheck(pending_[1]), reply);
      break;
    case 'e':
      Acknowledge(command, pending_[1] == kLineFeed && Erase(), reply);
      break;
    case 'p':
      // Every setup block is followed by 'p': the idle form powers the target down.
      if (setupValid_) powered_ = (setup_[kSetupPowerUp] & kIdlePowerUp) == 0;
      Acknowledge(command, pending_[1] == kLineFeed && setupValid_, reply);
      break;
    case 'x':
      powered_ = false;
      Acknowledge(command, true, reply);
      break;
    case 'l': {
      const bool ok = pending_[1] == kLineFeed && firmware_ != nullptr;
      Acknowledge(command, ok, reply);
      if (ok) {
        inLoader_ = true;
        fromProgrammer_ = true;
        loaderType_ = OwnLoaderType(settings_.programmerType);
        // The firmware it runs now is valid: its loader's status word says so.
        protectedBlock_[kStatusWord] = kValidUserCode;
        powered_ = false;
        pointer_ = 0;
      }
      break;
    }
    default:
      break;
  }
}

uint8_t ProgrammerSimulator::ProgrammerBlockByte(int64_t address) const {
  if (address == kIdentificationBlock) return static_cast<uint8_t>(settings_.firmwareVersion);
  if (address == kIdentificationBlock + 1) return static_cast<uint8_t>(settings_.programmerType);
  if (address >= kSetupBlock && address < kSetupBlock + kSetupSize) {
    return setup_[static_cast<std::size_t>(address - kSetupBlock)];
  }
  if (address >= kVoltageBlock && address < kVoltageBlock + 3) {
    return settings_.volts[static_cast<std::size_t>(address - kVoltageBlock)];
  }
  return 0;
}

void ProgrammerSimulator::Read(int count, std::vector<uint8_t>& reply) {
  if (pointer_ >= kIdentificationBlock) {
    for (int i = 0; i < count; ++i) Send(ProgrammerBlockByte(pointer_ + i), reply);
    pointer_ += count;
    return;
  }
  // Device words, low byte first; an unpowered target or an address no region holds reads 0.
  const int size = WordBytes();
  int sent = 0;
  for (int64_t address = pointer_; sent < count; ++address) {
    uint32_t value = 0;
    int32_t index = 0;
    if (ChipRegion* region = Locate(address, index); region != nullptr && powered_) {
      value = region->words[static_cast<std::size_t>(index)];
    }
    for (int b = 0; b < size && sent < count; ++b, ++sent) {
      Send(static_cast<uint8_t>(value >> (8 * b)), reply);
    }
  }
  pointer_ += count / size;
}

bool ProgrammerSimulator::Write(std::span<const uint8_t> data) {
  if (pointer_ >= kIdentificationBlock) {
    if (pointer_ < kSetupBlock ||
        pointer_ + static_cast<int64_t>(data.size()) > kSetupBlock + kSetupSize) {
      return false;
    }
    std::copy(data.begin(), data.end(), setup_.begin() + (pointer_ - kSetupBlock));
    if (pointer_ == kSetupBlock && data.size() == kSetupSize) setupValid_ = true;
    pointer_ += static_cast<int64_t>(data.size());
    return true;
  }
  const int size = WordBytes();
  if (data.size() % static_cast<std::size_t>(size) != 0 || !powered_) return false;
  bool ok = true;
  for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(size)) {
    uint32_t value = 0;
    for (int b = 0; b < size; ++b)
      value |= static_cast<uint32_t>(data[at + static_cast<std::size_t>(b)]) << (8 * b);
    int32_t index = 0;
    if (ChipRegion* region = Locate(pointer_, index)) {
      const uint32_t mask = static_cast<uint32_t>(region->record.Mask);
      // The firmware verifies each word it programs and reports a word that did not take.
      if ((target_.Program(*region, index, value) & mask) != (value & mask)) ok = false;
    }
    ++pointer_;
  }
  return ok;
}

uint8_t ProgrammerSimulator::BlankCheck(int count) {
  if (count == 0) return 0;
  if (!powered_) return 1;
  for (int i = 0; i < count; ++i) {
    int32_t index = 0;
    ChipRegion* region = Locate(pointer_ + i, index);
    if (region != nullptr && !SimChip::IsBlank(*region, index)) {
      pointer_ += i;
      return static_cast<uint8_t>(i + 1);
    }
  }
  pointer_ += count;
  return 0;
}

ChipRegion* ProgrammerSimulator::Locate(int64_t address, int32_t& index) {
  // The firmware works on the region the setup block names: several regions share programmer
  // addresses (a mid-range device ID at 6 beside code word 6), so the setup tells them apart.
  if (setupValid_ && setup_[kSetupRegionType] <= static_cast<int>(RegionType::DID)) {
    const auto type = static_cast<RegionType>(setup_[kSetupRegionType]);
    for (ChipRegion& region : target_.Regions()) {
      if (region.record.Type != type) continue;
      const int64_t offset = address - region.record.Start;
      if (offset >= 0 && offset < region.record.Size) {
        index = static_cast<int32_t>(offset);
        return &region;
      }
    }
    if (target_.OfType(type) != nullptr) return nullptr;
  }
  return target_.AtStart(address, index);
}

bool ProgrammerSimulator::Erase() {
  if (!powered_ || !setupValid_) return false;
  const int regionType = setup_[kSetupRegionType];
  if (regionType > static_cast<int>(RegionType::DID)) return false;
  EraseRequest request;
  request.algorithm = setup_[kSetupAlgorithm];
  request.coreType = setup_[kSetupCoreType];
  request.region = static_cast<RegionType>(regionType);
  request.lowVoltage = (setup_[kSetupOptions] & kOptionLowVoltageErase) != 0;
  request.addressed = pointer_ < kIdentificationBlock;
  const EraseEffect effect = ChooseErase(request);

  switch (effect.kind) {
    case EraseKind::Refused:
      return false;
    case EraseKind::Row: {
      int32_t index = 0;
      ChipRegion* region = Locate(pointer_, index);
      if (region == nullptr) return false;
      if (region->record.Type == RegionType::UID) {
        // The user ID words always share one row.
        target_.EraseAll(*region);
      } else {
        // The row the pointer is in, on the chip's own row boundaries.
        const int64_t rowSize = std::max(region->record.EraseBlockSize, 1);
        const int64_t rowStart = pointer_ - pointer_ % rowSize;
        target_.Erase(*region, static_cast<int32_t>(rowStart - region->record.Start),
                      static_cast<int32_t>(rowSize));
      }
      break;
    }
    case EraseKind::Bulk:
      for (ChipRegion& region : target_.Regions()) {
        if (Has(effect.regions, region.record.Type)) target_.EraseAll(region);
      }
      break;
  }
  // Like a one-word write, an erase at an address moves the pointer on by one word, so the
  // address the program keeps for the next word stays true.
  if (request.addressed) ++pointer_;
  return true;
}

void ProgrammerSimulator::ExecuteLoader(std::vector<uint8_t>& reply) {
  const char command = static_cast<char>(pending_[0]);
  switch (command) {
    case 'a':
      pointer_ = pending_[1] | (pending_[2] << 8) | (pending_[3] << 16);
      Acknowledge(command, true, reply);
      break;
    case 'r':
      LoaderRead(pending_[1], reply);
      break;
    case 'w':
      Acknowledge(command, LoaderWrite(std::span<const uint8_t>(pending_).subspan(2)), reply);
      break;
    case 'e':
      Acknowledge(command, pending_[1] == kLineFeed && LoaderErase(), reply);
      break;
    case 'g':
      // Run: the programmer's own loader restarts its firmware; a loader in a target starts the
      // user code and, for the simulator, is back in its loader at the next attention byte.
      // The programmer's own loader starts the firmware only when its status word marks it
      // valid; after an erase or a broken update it stays in the loader.
      if (fromProgrammer_ && protectedBlock_[kStatusWord] == kValidUserCode) {
        inLoader_ = false;
        fromProgrammer_ = false;
        setupValid_ = false;
        powered_ = false;
      }
      pointer_ = 0;
      break;
    default:
      break;
  }
}

bool ProgrammerSimulator::IsUsbLoaderStatus(int64_t address) {
  if (loaderType_ != kUsbLoader) return false;
  const ChipRegion* uid = ActiveChip().OfType(RegionType::UID);
  return uid != nullptr && address == int64_t{uid->record.Address} + kUsbLoaderStatusIndex;
}

int32_t ProgrammerSimulator::ProtectedBase() {
  return ActiveChip().Device().CoreType == 18 ? 0x800000 : 0x8000;
}

bool ProgrammerSimulator::LoaderProtected(int64_t address) {
  int32_t index = 0;
  ChipRegion* region = ActiveChip().AtImage(address, index);
  if (region == nullptr || region->record.Type != RegionType::CODE) return false;
  if (loaderType_ == kUsbLoader) return index < settings_.loaderStart;
  const int32_t loaderEnd = loaderType_ == 254 ? settings_.loaderStart : 0x3000;
  return index >= loaderEnd;
}

void ProgrammerSimulator::LoaderRead(int count, std::vector<uint8_t>& reply) {
  if (pointer_ == kIdentificationBlock) {
    const std::array<uint8_t, 4> identification{static_cast<uint8_t>(settings_.firmwareVersion),
                                                static_cast<uint8_t>(loaderType_),
                                                static_cast<uint8_t>(settings_.loaderStart >> 8),
                                                static_cast<uint8_t>(settings_.loaderStart >> 16)};
    for (int i = 0; i < count; ++i) {
      Send(i < 4 ? identification[static_cast<std::size_t>(i)] : 0, reply);
    }
    pointer_ += count;
    return;
  }
  const int32_t base = ProtectedBase();
  int sent = 0;
  for (int64_t address = pointer_; sent < count; ++address) {
    uint32_t value = 0;
    int32_t index = 0;
    if (address >= base && address < base + static_cast<int64_t>(protectedBlock_.size())) {
      value = protectedBlock_[static_cast<std::size_t>(address - base)];
    } else if (IsUsbLoaderStatus(address)) {
      value = usbLoaderStatus_;
    } else if (ChipRegion* region = ActiveChip().AtImage(address, index)) {
      value = region->words[static_cast<std::size_t>(index)];
    }
    for (int b = 0; b < 2 && sent < count; ++b, ++sent) {
      Send(static_cast<uint8_t>(value >> (8 * b)), reply);
    }
  }
  pointer_ += count / 2;
}

bool ProgrammerSimulator::LoaderWrite(std::span<const uint8_t> data) {
  if (data.size() % 2 != 0) return false;
  const int32_t base = ProtectedBase();
  bool ok = true;
  for (std::size_t at = 0; at < data.size(); at += 2) {
    const uint32_t value = data[at] | (static_cast<uint32_t>(data[at + 1]) << 8);
    int32_t index = 0;
    if (pointer_ >= base && pointer_ < base + static_cast<int64_t>(protectedBlock_.size())) {
      protectedBlock_[static_cast<std::size_t>(pointer_ - base)] = value;
    } else if (IsUsbLoaderStatus(pointer_)) {
      usbLoaderStatus_ = value;
    } else if (LoaderProtected(pointer_)) {
      ok = false;
    } else if (ChipRegion* region = ActiveChip().AtImage(pointer_, index)) {
      const uint32_t mask = static_cast<uint32_t>(region->record.Mask);
      if ((ActiveChip().Program(*region, index, value) & mask) != (value & mask)) ok = false;
    }
    ++pointer_;
  }
  return ok;
}

bool ProgrammerSimulator::LoaderErase() {
  const int32_t base = ProtectedBase();
  if (pointer_ >= base && pointer_ < base + static_cast<int64_t>(protectedBlock_.size())) {
    protectedBlock_.fill(kErasedLoaderWord);
    return true;
  }
  if (LoaderProtected(pointer_)) return false;
  int32_t index = 0;
  if (ChipRegion* region = ActiveChip().AtImage(pointer_, index)) {
    ActiveChip().Erase(*region, index, std::max(region->record.EraseBlockSize, 1));
  }
  return true;
}

}  // namespace korvia::sim
