// The dsPIC30F/dsPIC33F/PIC24 ICSP command set: SIX (0000) clocks in a 24-bit instruction that
// the core executes; REGOUT (0001) lets 8 clocks pass and then shifts out the VISI register, 16
// bits; both least significant bit first, latched on the falling clock edge. After a key entry
// the first SIX takes five more clocks. The core executes the instructions a programmer sends:
// MOV to and from registers and files, the table reads and writes (TBLPAG:Wn addresses program
// memory, writes go to the write latches), and BSET/BCLR of NVMCON's WR bit, which starts the
// operation NVMCON names once NVMKEY saw 55h then AAh. DS70102 (dsPIC30F, externally timed: the
// cycle lasts until WR is cleared), DS70152E (dsPIC33F/PIC24H, self-timed), DS39768 (PIC24F).
#include <array>
#include <map>

#include "sim/pin_chip.h"

namespace korvia::sim {

namespace {

constexpr uint16_t kNvmcon = 0x760, kNvmadr = 0x762, kNvmadru = 0x764, kNvmkey = 0x766,
                   kVisi = 0x784;
constexpr uint16_t kWr = 0x8000, kWren = 0x4000;
constexpr int64_t kUserSpaceEnd = 0x400000;  // words: program addresses below 800000h

class DsPicCore final : public PinCore {
 public:
  explicit DsPicCore(PinChip& chip)
      : PinCore(chip),
        core_(chip.Device().CoreType),
        algorithm_(chip.CodeAlgorithm()),
        tblpag_(algorithm_ == 25 ? 0x54 : 0x32),
        selfTimed_(core_ != 30) {
    // A PIC24FJ's flash configuration words are the last words of program memory (DS39768C
    // Table 2-2): flash cells in its last page, not configuration registers of their own.
    const ChipRegion* config = chip.Region(RegionType::CONFIG);
    flashConfig_ = config != nullptr && config->record.Start < kUserSpaceEnd;
  }

  void Enter() override {
    phase_ = Phase::Command;
    ClearShift();
    w_.fill(0);
    files_.clear();
    latches_.clear();
    key_ = 0;
    extraClocks_ = chip_.EntryKey() != 0 ? 5 : 0;
    output_.reset();
  }

  void Exit() override {
    cycle_.Finish(chip_);
    output_.reset();
  }

  void ClockRise(bool) override {
    if (phase_ == Phase::Output) {
      output_.reset();
      if (bits_ >= 8) output_ = ((outWord_ >> (bits_ - 8)) & 1) != 0;
    }
  }

  void ClockFall(bool data) override {
    if (extraClocks_ > 0) {
      --extraClocks_;
      return;
    }
    switch (phase_) {
      case Phase::Command:
        if (uint32_t command = 0; ShiftIn(data, 4, command)) {
          if (command == 0x1) {
            if (selfTimed_) cycle_.Finish(chip_);
            outWord_ = File(kVisi);
            phase_ = Phase::Output;
          } else {
            phase_ = Phase::Operand;  // SIX; other codes are reserved and read as SIX
          }
        }
        break;
      case Phase::Operand:
        if (uint32_t op = 0; ShiftIn(data, 24, op)) {
          phase_ = Phase::Command;
          if (op != 0 && selfTimed_) cycle_.Finish(chip_);
          Execute(op);
        }
        break;
      case Phase::Output:
        if (ClockedOut(24)) phase_ = Phase::Command;
        break;
    }
  }

 private:
  enum class Phase { Command, Operand, Output };

  uint16_t File(uint32_t address) {
    address &= 0xFFFE;
    if (address < 0x20) return w_[address / 2];
    const auto it = files_.find(address);
    return it != files_.end() ? it->second : 0;
  }

  void SetFile(uint32_t address, uint16_t value) {
    address &= 0xFFFE;
    if (address < 0x20) {
      w_[address / 2] = value;
      return;
    }
    if (address == kNvmkey) {
      key_ = value == 0x55 ? 1 : (key_ == 1 && value == 0xAA) ? 2 : 0;
      return;
    }
    files_[address] = value;
  }

  uint32_t ProgramAddress(uint16_t offset) {
    return (static_cast<uint32_t>(File(tblpag_) & 0xFF) << 16) | offset;
  }

  ChipRegion* WordAt(uint32_t programAddress, int32_t& index) {
    return chip_.Memory().AtStart(programAddress >> 1, index);
  }

  // The effective address of a table instruction's W operand (modes: 0 Wn, 1 [Wn], 2 [Wn--],
  // 3 [Wn++], 4 [--Wn], 5 [++Wn]); applies the increment or decrement.
  uint16_t Indirect(int mode, int reg, bool& isRegister) {
    isRegister = mode == 0;
    uint16_t& w = w_[static_cast<std::size_t>(reg)];
    const uint16_t before = w;
    switch (mode) {
      case 2:
        w = static_cast<uint16_t>(w - 2);
        return before;
      case 3:
        w = static_cast<uint16_t>(w + 2);
        return before;
      case 4:
        w = static_cast<uint16_t>(w - 2);
        return w;
      case 5:
        w = static_cast<uint16_t>(w + 2);
        return w;
      default:
        return before;
    }
  }

  void Execute(uint32_t op) {
    if (op == 0) return;
    const uint32_t top = op >> 20;
    if (top == 0x2) {  // MOV #lit16, Wd
      w_[op & 0xF] = static_cast<uint16_t>(op >> 4);
    } else if ((op & 0xF80000) == 0x880000) {  // MOV Ws, f
      SetFile(((op >> 4) & 0x7FFF) << 1, w_[op & 0xF]);
    } else if ((op & 0xF80000) == 0x800000) {  // MOV f, Wd
      w_[op & 0xF] = File(((op >> 4) & 0x7FFF) << 1);
    } else if ((op & 0xFE0000) == 0xBA0000) {  // TBLRDx (BA), TBLWTx (BB)
      Table(op);
    } else if ((op & 0xFE0000) == 0xA80000) {  // BSET / BCLR f, #bit
      const int bit = static_cast<int>(((op >> 12) & 0xE) | (op & 1));
      const uint32_t f = op & 0x1FFE;
      const bool set = (op & 0x010000) == 0;
      BitOp(f, bit, set);
    }
    // GOTO and the rest change nothing a programmer sees.
  }

  void Table(uint32_t op) {
    const bool write = (op & 0x010000) != 0;
    const bool high = (op & 0x8000) != 0;
    const int destMode = static_cast<int>((op >> 11) & 7);
    const int destReg = static_cast<int>((op >> 7) & 0xF);
    const int srcMode = static_cast<int>((op >> 4) & 7);
    const int srcReg = static_cast<int>(op & 0xF);
    bool srcIsReg = false;
    bool destIsReg = false;
    if (write) {
      const uint16_t from = Indirect(srcMode, srcReg, srcIsReg);
      const uint16_t value = srcIsReg ? w_[static_cast<std::size_t>(srcReg)] : File(from);
      const uint32_t address = ProgramAddress(Indirect(destMode, destReg, destIsReg)) & ~1u;
      Latch& latch = latches_[address];
      if (high) {
        latch.high = static_cast<uint8_t>(value);
      } else {
        latch.low = value;
      }
      return;
    }
    const uint32_t address = ProgramAddress(Indirect(srcMode, srcReg, srcIsReg)) & ~1u;
    int32_t index = 0;
    uint32_t word = 0;
    if (ChipRegion* region = WordAt(address, index)) word = chip_.Read(*region, index);
    const uint16_t value =
        high ? static_cast<uint16_t>((word >> 16) & 0xFF) : static_cast<uint16_t>(word & 0xFFFF);
    const uint16_t to = Indirect(destMode, destReg, destIsReg);
    if (destIsReg) {
      w_[static_cast<std::size_t>(destReg)] = value;
    } else {
      SetFile(to, value);
    }
  }

  void BitOp(uint32_t f, int bit, bool set) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    if (f != kNvmcon || mask != kWr) {
      const uint16_t value = File(f);
      SetFile(f, set ? (value | mask) : static_cast<uint16_t>(value & ~mask));
      return;
    }
    if (!set) {  // clearing WR ends an externally timed cycle
      files_[kNvmcon] = File(kNvmcon) & static_cast<uint16_t>(~kWr);
      if (!selfTimed_) cycle_.Finish(chip_);
      return;
    }
    const uint16_t nvmcon = File(kNvmcon);
    const bool unlocked = key_ == 2;
    key_ = 0;
    if (!(nvmcon & kWren) || !unlocked) {
      chip_.Violation("WR set without WREN or the NVMKEY sequence: nothing done");
      return;
    }
    StartOperation(nvmcon);
  }

  void StartOperation(uint16_t nvmcon) {
    const bool erase = (nvmcon & 0x40) != 0;
    const uint32_t target = (static_cast<uint32_t>(File(kNvmadru) & 0xFF) << 16) | File(kNvmadr);
    ChipRegion* code = chip_.Region(RegionType::CODE);
    const double codeErase = code != nullptr ? code->record.EraseTime : 0;
    std::function<void()> apply;
    double need = 0;
    std::string what;
    char text[64];
    std::snprintf(text, sizeof text, "NVMCON %04X", nvmcon);
    what = text;
    const int op = core_ == 30 ? (nvmcon & 0x7F) : (nvmcon & 0x4F);

    if (!erase) {
      // Programming: every latched word lands where its address says. Configuration and
      // data EEPROM words take the value, flash only clears bits.
      std::map<uint32_t, Latch> latched;
      latched.swap(latches_);
      if (latched.empty()) return;
      int32_t index = 0;
      ChipRegion* first = WordAt(latched.begin()->first, index);
      need = first != nullptr ? first->record.ProgTime : 0;
      apply = [this, latched] {
        for (const auto& [address, latch] : latched) {
          int32_t at = 0;
          ChipRegion* region = WordAt(address, at);
          if (region == nullptr) continue;
          const uint32_t value = latch.low | (static_cast<uint32_t>(latch.high) << 16);
          const RegionType type = region->record.Type;
          if ((type == RegionType::CONFIG && !flashConfig_) || type == RegionType::DATA) {
            chip_.Replace(*region, at, type == RegionType::CONFIG ? (value & 0xFFFF) : value);
          } else {
            chip_.Program(*region, at, value);
          }
        }
      };
    } else if (core_ == 30 ? op == 0x7F : (op == 0x4F || (algorithm_ == 26 && nvmcon == 0x4064))) {
      need = core_ == 30 || algorithm_ == 26 ? codeErase : codeErase * 1000;
      apply = [this] {
        for (RegionType type : {RegionType::CODE, RegionType::CALIB, RegionType::DATA,
                                RegionType::UID, RegionType::CONFIG}) {
          chip_.EraseAll(type);
        }
      };
    } else if (core_ == 30 ? (op == 0x71 || op == 0x41) : op == 0x42) {
      need = codeErase;
      apply = [this, target] { ErasePage(target, RegionType::CODE); };
    } else if (core_ == 30 && (op == 0x75 || op == 0x45 || op == 0x74 || op == 0x44)) {
      ChipRegion* data = chip_.Region(RegionType::DATA);
      need = data != nullptr ? data->record.EraseTime : codeErase;
      const bool word = op == 0x74 || op == 0x44;
      apply = [this, target, word] {
        int32_t index = 0;
        ChipRegion* region = WordAt(target, index);
        if (region == nullptr || region->record.Type != RegionType::DATA) return;
        const int32_t row = word ? 1 : std::max<int32_t>(region->record.EraseBlockSize, 1);
        chip_.Erase(*region, index - index % row, row);
      };
    } else if ((core_ == 30 && (op == 0x76 || op == 0x46)) || (core_ != 30 && nvmcon == 0x4050)) {
      ChipRegion* data = chip_.Region(RegionType::DATA);
      need = data != nullptr ? data->record.EraseTime : codeErase;
      apply = [this] { chip_.EraseAll(RegionType::DATA); };
    } else {
      chip_.Violation(what + " is no operation of this part");
      return;
    }
    cycle_.Begin(chip_, what, need, std::move(apply));
    files_[kNvmcon] = nvmcon | kWr;
  }

  void ErasePage(uint32_t programAddress, RegionType type) {
    int32_t index = 0;
    ChipRegion* region = WordAt(programAddress, index);
    if (region == nullptr || region->record.Type != type) {
      if (type == RegionType::CODE) {
        region = WordAt(programAddress, index);
        if (region == nullptr || region->record.Type != RegionType::CALIB) return;
      } else {
        return;
      }
    }
    const int32_t row = std::max<int32_t>(region->record.EraseBlockSize, 1);
    const int32_t first = index - index % row;
    chip_.Erase(*region, first, row);
    // The last page holds the flash configuration words too.
    ChipRegion* config = chip_.Region(RegionType::CONFIG);
    if (!flashConfig_ || config == nullptr) return;
    const int64_t pageStart = region->record.Start + first;
    for (int32_t i = 0; i < config->record.Size; ++i) {
      const int64_t at = config->record.Start + i;
      if (at >= pageStart && at < pageStart + row) chip_.Erase(*config, i, 1);
    }
  }

  struct Latch {
    uint16_t low = 0xFFFF;
    uint8_t high = 0xFF;
  };

  const int32_t core_;
  const int32_t algorithm_;
  const uint16_t tblpag_;
  const bool selfTimed_;
  bool flashConfig_ = false;
  Phase phase_ = Phase::Command;
  uint16_t outWord_ = 0;
  int extraClocks_ = 0;
  std::array<uint16_t, 16> w_{};
  std::map<uint32_t, uint16_t> files_;
  std::map<uint32_t, Latch> latches_;
  int key_ = 0;
  TimedCycle cycle_;
};

}  // namespace

std::unique_ptr<PinCore> MakeDsPicCore(PinChip& chip) {
  return std::make_unique<DsPicCore>(chip);
}

}  // namespace korvia::sim
