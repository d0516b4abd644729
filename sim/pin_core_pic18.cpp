// The PIC18 4-bit command set: a 4-bit command and a 16-bit operand, least significant bit first,
// latched on the falling clock edge. Command 0000 executes a core instruction; the table read
// commands clock 8 bits in and put the byte read on the data line for 8 more; the table write
// commands write the operand into the write buffer, the configuration cells or the erase
// control registers. Programming runs while the fourth clock of the next command is held high
// (P9), then the clock stays low for P10; a bulk erase runs while the data line is held low
// after the fourth clock of the second command after the erase code (P11). DS39576 (18FXX2,
// algorithms 3 and 4), DS39622K (18F2XXX/4XXX, 11), DS39624 (18F6310, 12), DS39687E (J parts,
// 13), DS41297 (K20, 16).
#include <algorithm>
#include <vector>

#include "sim/pin_chip.h"

namespace korvia::sim {

namespace {

constexpr uint32_t kEraseControl = 0x3C0004;

struct Registers {
  uint16_t eecon1, eecon2, eeadr, eeadrh, eedata;
};

// EECON1 bits.
constexpr uint8_t kRd = 0x01, kWr = 0x02, kWren = 0x04, kFree = 0x10, kCfgs = 0x40, kEepgd = 0x80;

// The 2X/4X K20, K22 and K50 parts need 200 us of P10 (DS41398B; the K20's later issue and
// the K50 as the public device tables give them); the other enhanced parts 100 us.
bool LongDischarge(uint32_t deviceId) {
  const uint32_t id = deviceId & 0xFFE0;
  return (id >= 0x2000 && id <= 0x20E0) || (id >= 0x5400 && id <= 0x57E0) ||
         (id >= 0x5C00 && id <= 0x5CE0);
}

class Pic18Core final : public PinCore {
 public:
  explicit Pic18Core(PinChip& chip)
      : PinCore(chip),
        algorithm_(chip.CodeAlgorithm()),
        regs_(algorithm_ == 17 ? Registers{0xF7F, 0xF7E, 0xF62, 0xF63, 0xF61}
                               : Registers{0xFA6, 0xFA7, 0xFA9, 0xFAA, 0xFA8}) {
    if (const ChipRegion* code = chip.Region(RegionType::CODE)) {
      codeBytes_ = static_cast<uint32_t>(code->record.Size) * 2;
      bufferBytes_ = static_cast<uint32_t>(std::max<int32_t>(code->record.BlockSize, 1)) * 2;
      rowBytes_ = static_cast<uint32_t>(std::max<int32_t>(code->record.EraseBlockSize, 1)) * 2;
    }
    // P10, the discharge time after a programming pulse.
    dischargeUs_ = (algorithm_ == 11 || algorithm_ == 16 || algorithm_ == 17)
                       ? (LongDischarge(static_cast<uint32_t>(chip.Device().DeviceID)) ? 200 : 100)
                   : algorithm_ == 13 ? 0
                                      : 5;
  }

  void Enter() override {
    phase_ = Phase::Command;
    ClearShift();
    tblptr_ = 0;
    tablat_ = 0;
    w_ = 0;
    sfr_.assign(0x100, 0);
    buffer_.assign(bufferBytes_, 0xFF);
    eraseLow_ = eraseHigh_ = 0;
    unlock_ = 0;
    hold_ = Hold{};
    output_.reset();
  }

  void Exit() override {
    eeprom_.Finish(chip_);
    if (hold_.phase == HoldPhase::Discharge) {
      FinishDischarge(chip_.Now());
    } else if (hold_.phase == HoldPhase::EraseGap) {
      FinishErase(chip_.Now());
    } else if (hold_.armed) {
      chip_.Violation(hold_.what + " never started: not done");
    }
    hold_ = Hold{};
    output_.reset();
  }

  void ClockRise(bool) override {
    const double now = chip_.Now();
    if (hold_.phase == HoldPhase::Discharge) FinishDischarge(now);
    if (hold_.phase == HoldPhase::EraseGap) FinishErase(now);
    if (phase_ == Phase::Command && bits_ == 3 && hold_.armed && hold_.skip == 0 && !hold_.erase) {
      hold_.phase = HoldPhase::Pulse;
      hold_.since = now;
    }
    if (phase_ == Phase::Output) {
      // Eight clocks of operand first, then the byte read, least significant bit first.
      output_.reset();
      if (bits_ >= 8) output_ = ((outByte_ >> (bits_ - 8)) & 1) != 0;
    }
  }

  void ClockFall(bool data) override {
    switch (phase_) {
      case Phase::Command:
        if (ShiftIn(data, 4, command_)) {
          FourthClockDown();
          phase_ = IsRead(command_) ? Phase::Output : Phase::Operand;
          if (command_ != 0) eeprom_.Finish(chip_);
          if (IsRead(command_)) PrepareRead();
        }
        break;
      case Phase::Operand:
        if (uint32_t operand = 0; ShiftIn(data, 16, operand)) {
          phase_ = Phase::Command;
          Execute(operand);
        }
        break;
      case Phase::Output:
        if (ClockedOut(16)) phase_ = Phase::Command;
        break;
    }
  }

 private:
  enum class Phase { Command, Operand, Output };
  enum class HoldPhase { None, Pulse, Discharge, EraseGap };
  struct Hold {
    bool armed = false;
    bool erase = false;  // a bulk erase (data held low) rather than a programming pulse
    int skip = 0;        // commands to let pass before the held one
    double need = 0;
    std::string what;
    std::function<void()> apply;
    HoldPhase phase = HoldPhase::None;
    double since = 0;
  };

  static bool IsRead(uint32_t command) {
    return command == 0x2 || (command >= 0x8 && command <= 0xB);
  }

  // The fourth clock of a command went low: a programming pulse ends, a bulk erase begins.
  void FourthClockDown() {
    const double now = chip_.Now();
    if (!hold_.armed) return;
    if (hold_.skip > 0) {
      --hold_.skip;
      return;
    }
    if (hold_.erase) {
      hold_.phase = HoldPhase::EraseGap;
      hold_.since = now;
      return;
    }
    if (hold_.phase != HoldPhase::Pulse) return;
    const double held = now - hold_.since;
    if (held + 0.5 < hold_.need) {
      char text[160];
      std::snprintf(text, sizeof text, "%s held %.0f us, needs %.0f us: not done",
                    hold_.what.c_str(), held, hold_.need);
      chip_.Violation(text);
      hold_ = Hold{};
      return;
    }
    hold_.phase = HoldPhase::Discharge;
    hold_.since = now;
  }

  void FinishDischarge(double now) {
    const double low = now - hold_.since;
    if (low + 0.5 < dischargeUs_) {
      char text[160];
      std::snprintf(text, sizeof text, "%s discharged %.0f us, needs %.0f us: not done",
                    hold_.what.c_str(), low, dischargeUs_);
      chip_.Violation(text);
    } else if (hold_.apply) {
      hold_.apply();
    }
    hold_ = Hold{};
  }

  void FinishErase(double now) {
    const double held = now - hold_.since;
    if (held + 0.5 < hold_.need) {
      char text[160];
      std::snprintf(text, sizeof text, "%s held %.0f us, needs %.0f us: not done",
                    hold_.what.c_str(), held, hold_.need);
      chip_.Violation(text);
    } else if (hold_.apply) {
      hold_.apply();
    }
    hold_ = Hold{};
  }

  void Arm(bool erase, int skip, double need, std::string what, std::function<void()> apply) {
    hold_ = Hold{true, erase, skip, need, std::move(what), std::move(apply), HoldPhase::None, 0};
  }

  // Memory as the table pointer sees it: program memory, user IDs, configuration and device
  // ID bytes (data EEPROM is reached through EEADR/EEDATA only).
  ChipRegion* WordAt(uint32_t byteAddress, int32_t& index) {
    const int64_t word = byteAddress / 2;
    for (ChipRegion& region : chip_.Memory().Regions()) {
      if (region.record.Type == RegionType::DATA) continue;
      const int64_t offset = word - region.record.Start;
      if (offset >= 0 && offset < region.record.Size) {
        index = static_cast<int32_t>(offset);
        return &region;
      }
    }
    return nullptr;
  }

  uint8_t ByteAt(uint32_t address) {
    if (address >= kEraseControl && address < kEraseControl + 3) return 0;
    int32_t index = 0;
    ChipRegion* region = WordAt(address, index);
    if (region == nullptr) return 0;
    return static_cast<uint8_t>(chip_.Read(*region, index) >> (8 * (address & 1)));
  }

  void PrepareRead() {
    switch (command_) {
      case 0x2:
        outByte_ = tablat_;
        break;
      case 0x8:
        outByte_ = tablat_ = ByteAt(tblptr_);
        break;
      case 0x9:
        outByte_ = tablat_ = ByteAt(tblptr_);
        tblptr_ = (tblptr_ + 1) & 0x3FFFFF;
        break;
      case 0xA:
        outByte_ = tablat_ = ByteAt(tblptr_);
        tblptr_ = (tblptr_ - 1) & 0x3FFFFF;
        break;
      case 0xB:
        tblptr_ = (tblptr_ + 1) & 0x3FFFFF;
        outByte_ = tablat_ = ByteAt(tblptr_);
        break;
      default:
        break;
    }
  }

  void Execute(uint32_t operand) {
    switch (command_) {
      case 0x0:
        Instruction(static_cast<uint16_t>(operand));
        break;
      case 0xC:
        TableWrite(operand, false);
        break;
      case 0xD:
        TableWrite(operand, false);
        tblptr_ = (tblptr_ + 2) & 0x3FFFFF;
        break;
      case 0xE:
        TableWrite(operand, true);
        tblptr_ = (tblptr_ + 2) & 0x3FFFFF;
        break;
      case 0xF:
        TableWrite(operand, true);
        break;
      default:
        break;
    }
  }

  // Program memory and user IDs are written through the buffer; so are a J part's flash
  // configuration words, which sit in the last block of program memory and are programmed as
  // program data (DS39687E).
  bool InFlashWithBuffer(uint32_t address) {
    if (address < codeBytes_) return true;
    int32_t index = 0;
    ChipRegion* region = WordAt(address, index);
    if (region == nullptr) return false;
    return region->record.Type == RegionType::UID ||
           (algorithm_ == 13 && region->record.Type == RegionType::CONFIG);
  }

  void TableWrite(uint32_t operand, bool start) {
    const uint32_t address = tblptr_;
    const uint8_t byte = static_cast<uint8_t>((address & 1) ? operand >> 8 : operand);
    if (address >= kEraseControl && address < kEraseControl + 3) {
      EraseRegister(address - kEraseControl, byte);
      return;
    }
    const bool cfgs = (Sfr(regs_.eecon1) & kCfgs) != 0;
    if (InFlashWithBuffer(address) && !cfgs) {
      // Two bytes into the write buffer, at the buffer's even position.
      const uint32_t at = (address & ~1u) % bufferBytes_;
      buffer_[at] = static_cast<uint8_t>(operand);
      buffer_[at + 1] = static_cast<uint8_t>(operand >> 8);
      if (!start) return;
      if (Sfr(regs_.eecon1) & kFree) {
        ArmRowErase(address);
      } else {
        ArmBufferWrite(address);
      }
      return;
    }
    if (!start) return;
    int32_t index = 0;
    ChipRegion* region = WordAt(address, index);
    if (region == nullptr || region->record.Type != RegionType::CONFIG) return;
    // One configuration byte: the operand's low byte at an even address, its high byte at an odd.
    const int shift = 8 * static_cast<int>(address & 1);
    Arm(false, 0, region->record.ProgTime, "configuration write at " + Hex(address),
        [this, region, index, byte, shift] {
          const uint32_t word = region->words[static_cast<std::size_t>(index)];
          chip_.Replace(*region, index,
                        (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift));
        });
  }

  void ArmBufferWrite(uint32_t address) {
    const uint32_t base = address - address % bufferBytes_;
    int32_t index = 0;
    ChipRegion* region = WordAt(address, index);
    const double need = region != nullptr ? region->record.ProgTime : 0;
    std::vector<uint8_t> bytes = buffer_;
    std::fill(buffer_.begin(), buffer_.end(), 0xFF);
    Arm(false, 0, need, "write at " + Hex(base), [this, base, bytes] {
      for (uint32_t i = 0; i + 1 < bytes.size(); i += 2) {
        int32_t at = 0;
        if (ChipRegion* target = WordAt(base + i, at)) {
          chip_.Program(*target, at, bytes[i] | (static_cast<uint32_t>(bytes[i + 1]) << 8));
        }
      }
    });
  }

  void ArmRowErase(uint32_t address) {
    int32_t index = 0;
    ChipRegion* region = WordAt(address, index);
    if (region == nullptr) return;
    const bool ids = region->record.Type == RegionType::UID;
    const int32_t row = static_cast<int32_t>(rowBytes_ / 2);
    const int32_t first = ids ? 0 : index - index % row;
    const int32_t count = ids ? region->record.Size : row;
    Arm(false, 0, region->record.ProgTime, "row erase at " + Hex(address),
        [this, region, first, count] {
          chip_.Erase(*region, first, count);
          // Configuration words of J parts share the last row of program memory.
          if (region->record.Type == RegionType::CODE) EraseConfigInCodeRow(region, first, count);
        });
  }

  void EraseConfigInCodeRow(const ChipRegion* code, int32_t first, int32_t count) {
    ChipRegion* config = chip_.Region(RegionType::CONFIG);
    if (config == nullptr) return;
    const int64_t rowStart = code->record.Start + first;
    const int64_t rowEnd = rowStart + count;
    for (int32_t i = 0; i < config->record.Size; ++i) {
      const int64_t at = config->record.Start + i;
      if (at >= rowStart && at < rowEnd) chip_.Erase(*config, i, 1);
    }
  }

  // The bulk erase registers 3C0004h-3C0006h. A write to 3C0004h starts the erase the
  // registers select; it runs once the data line is held low (P11).
  void EraseRegister(uint32_t offset, uint8_t byte) {
    if (offset == 1) eraseHigh_ = byte;
    if (offset != 0) return;
    eraseLow_ = byte;
    std::function<void()> erase = BulkErase();
    if (!erase) return;
    const ChipRegion* code = chip_.Region(RegionType::CODE);
    double need = code != nullptr ? code->record.EraseTime : 0;
    if (algorithm_ == 13) need *= 1000;  // J parts give the erase time in milliseconds
    char what[64];
    std::snprintf(what, sizeof what, "bulk erase %02X%02X", eraseHigh_, eraseLow_);
    Arm(true, 1, need, what, std::move(erase));
  }

  std::function<void()> BulkErase() {
    if ((eraseLow_ & 0x80) == 0) return {};
    if (algorithm_ == 3 || algorithm_ == 4) return OldBulkErase();
    if (algorithm_ == 12 || algorithm_ == 13) {
      // One chip erase: DS39624 018Ah, DS39687E 0180h.
      const bool chipErase = algorithm_ == 12 ? (eraseHigh_ == 0x01 && eraseLow_ == 0x8A)
                                              : (eraseHigh_ == 0x01 && eraseLow_ == 0x80);
      if (!chipErase) return {};
      return [this] { EraseEverything(); };
    }
    // DS39622K: 3C0005h selects code blocks 0-7, 3C0004h the boot block (bit 0), configuration
    // (1), data EEPROM (2) and user IDs (3).
    const uint8_t blocks = eraseHigh_;
    const uint8_t rest = eraseLow_;
    return [this, blocks, rest] {
      if (rest & 0x01) EraseCodeBytes(0, kBootBytes);
      for (int b = 0; b < 8; ++b) {
        if (blocks & (1 << b)) EraseCodeBytes(BlockStart(b), BlockStart(b + 1));
      }
      if (rest & 0x02) chip_.EraseAll(RegionType::CONFIG);
      if (rest & 0x04) chip_.EraseAll(RegionType::DATA);
      if (rest & 0x08) chip_.EraseAll(RegionType::UID);
    };
  }

  // DS39576: 80h chip erase, 81h data EEPROM, 83h boot block, 88h-8Fh code panels 1-8.
  std::function<void()> OldBulkErase() {
    const uint8_t code = eraseLow_;
    if (code == 0x80) return [this] { EraseEverything(); };
    if (code == 0x81) return [this] { chip_.EraseAll(RegionType::DATA); };
    if (code == 0x83) return [this] { EraseCodeBytes(0, kOldBootBytes); };
    if (code >= 0x88 && code <= 0x8F) {
      const uint32_t panel = code - 0x88u;
      return [this, panel] {
        EraseCodeBytes(std::max(panel * kPanelBytes, kOldBootBytes), (panel + 1) * kPanelBytes);
      };
    }
    return {};
  }

  void EraseEverything() {
    for (RegionType type : {RegionType::CODE, RegionType::DATA, RegionType::UID, RegionType::CONFIG,
                            RegionType::CALIB}) {
      chip_.EraseAll(type);
    }
  }

  uint32_t BlockStart(int block) const {
    if (block == 0) return kBootBytes;
    const uint32_t size = std::max<uint32_t>(0x2000, codeBytes_ / 4);
    return std::min(codeBytes_, static_cast<uint32_t>(block) * size);
  }

  void EraseCodeBytes(uint32_t from, uint32_t to) {
    ChipRegion* code = chip_.Region(RegionType::CODE);
    if (code == nullptr || to <= from) return;
    const auto first = static_cast<int32_t>(from / 2);
    const auto last = static_cast<int32_t>(std::min(to, codeBytes_) / 2);
    chip_.Erase(*code, first, last - first);
  }

  uint8_t& Sfr(uint16_t address) { return sfr_[address & 0xFF]; }

  void WriteFile(uint16_t f, uint8_t value) {
    if (f < 0xF00) return;  // general purpose RAM plays no part in programming
    switch (f) {
      case 0xFF8:
        tblptr_ = (tblptr_ & 0x00FFFF) | (static_cast<uint32_t>(value & 0x3F) << 16);
        return;
      case 0xFF7:
        tblptr_ = (tblptr_ & 0x3F00FF) | (static_cast<uint32_t>(value) << 8);
        return;
      case 0xFF6:
        tblptr_ = (tblptr_ & 0x3FFF00) | value;
        return;
      case 0xFF5:
        tablat_ = value;
        return;
      default:
        break;
    }
    if (f == regs_.eecon2) {
      unlock_ = (value == 0x55) ? 1 : (unlock_ == 1 && value == 0xAA) ? 2 : 0;
      return;
    }
    Sfr(f) = value;
    if (f == regs_.eecon1) Sfr(f) &= static_cast<uint8_t>(~(kRd | kWr));
  }

  uint8_t ReadFile(uint16_t f) {
    switch (f) {
      case 0xFF8:
        return static_cast<uint8_t>(tblptr_ >> 16);
      case 0xFF7:
        return static_cast<uint8_t>(tblptr_ >> 8);
      case 0xFF6:
        return static_cast<uint8_t>(tblptr_);
      case 0xFF5:
        return tablat_;
      default:
        return f >= 0xF00 ? Sfr(f) : 0;
    }
  }

  static uint16_t FileOf(uint16_t op) {
    const uint16_t f = op & 0xFF;
    return (op & 0x100) == 0 && f >= 0x60 ? static_cast<uint16_t>(0xF00 | f) : f;
  }

  void Instruction(uint16_t op) {
    if (op != 0) eeprom_.Finish(chip_);
    if ((op & 0xFF00) == 0x0E00) {
      w_ = static_cast<uint8_t>(op);
    } else if ((op & 0xFE00) == 0x6E00) {
      WriteFile(FileOf(op), w_);
    } else if ((op & 0xFE00) == 0x6A00) {
      WriteFile(FileOf(op), 0);
    } else if ((op & 0xFC00) == 0x5000) {
      const uint8_t value = ReadFile(FileOf(op));
      if (op & 0x200) {
        WriteFile(FileOf(op), value);
      } else {
        w_ = value;
      }
    } else if ((op & 0xE000) == 0x8000) {
      const bool set = (op & 0x1000) == 0;
      const int bit = (op >> 9) & 7;
      const uint16_t f = FileOf(op);
      if (set) {
        SetBit(f, bit);
      } else {
        WriteFile(f, static_cast<uint8_t>(ReadFile(f) & ~(1 << bit)));
      }
    }
    // Other instructions (GOTO, NOP forms) change nothing the programmer sees.
  }

  void SetBit(uint16_t f, int bit) {
    if (f != regs_.eecon1) {
      WriteFile(f, static_cast<uint8_t>(ReadFile(f) | (1 << bit)));
      return;
    }
    const uint8_t mask = static_cast<uint8_t>(1 << bit);
    if (mask == kRd) {
      ReadEeprom();
    } else if (mask == kWr) {
      StartWrite();
    } else {
      Sfr(f) |= mask;
    }
  }

  int32_t EepromIndex() {
    return Sfr(regs_.eeadr) | (static_cast<int32_t>(Sfr(regs_.eeadrh)) << 8);
  }

  void ReadEeprom() {
    const uint8_t eecon1 = Sfr(regs_.eecon1);
    if (eecon1 & (kEepgd | kCfgs)) return;
    ChipRegion* data = chip_.Region(RegionType::DATA);
    if (data == nullptr || data->record.Size <= 0) return;
    const int32_t index = EepromIndex() % data->record.Size;
    Sfr(regs_.eedata) = static_cast<uint8_t>(chip_.Read(*data, index));
  }

  void StartWrite() {
    const uint8_t eecon1 = Sfr(regs_.eecon1);
    const bool unlocked = unlock_ == 2 || !(algorithm_ == 3 || algorithm_ == 4);
    unlock_ = 0;
    if (!(eecon1 & kWren) || !unlocked) {
      chip_.Violation("WR set without WREN or the EECON2 unlock: nothing written");
      return;
    }
    if (eecon1 & (kEepgd | kCfgs)) {
      // A flash operation: programming the buffer or erasing a row, held on the next clock.
      if (eecon1 & kFree) {
        ArmRowErase(tblptr_);
      } else {
        ArmBufferWrite(tblptr_);
      }
      return;
    }
    ChipRegion* data = chip_.Region(RegionType::DATA);
    if (data == nullptr || data->record.Size <= 0) return;
    const int32_t index = EepromIndex() % data->record.Size;
    const uint8_t value = Sfr(regs_.eedata);
    eeprom_.Begin(chip_, "data EEPROM write at " + std::to_string(index), data->record.ProgTime,
                  [this, data, index, value] { chip_.Replace(*data, index, value); });
  }

  static std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", value);
    return text;
  }

  static constexpr uint32_t kBootBytes = 0x800;
  static constexpr uint32_t kOldBootBytes = 0x200;
  static constexpr uint32_t kPanelBytes = 0x2000;

  const int32_t algorithm_;
  const Registers regs_;
  uint32_t codeBytes_ = 0;
  uint32_t bufferBytes_ = 2;
  uint32_t rowBytes_ = 64;
  double dischargeUs_ = 0;

  Phase phase_ = Phase::Command;
  uint32_t command_ = 0;
  uint8_t outByte_ = 0;
  uint32_t tblptr_ = 0;
  uint8_t tablat_ = 0;
  uint8_t w_ = 0;
  std::vector<uint8_t> sfr_ = std::vector<uint8_t>(0x100, 0);
  std::vector<uint8_t> buffer_;
  uint8_t eraseLow_ = 0, eraseHigh_ = 0;
  int unlock_ = 0;
  Hold hold_;
  TimedCycle eeprom_;
};

}  // namespace

std::unique_ptr<PinCore> MakePic18Core(PinChip& chip) {
  return std::make_unique<Pic18Core>(chip);
}

}  // namespace korvia::sim
