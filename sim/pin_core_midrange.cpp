// The 6-bit command set of the baseline (core type 12) and mid-range (14) parts, and of the
// parity-framed variant (15). Commands and data go least significant bit first and are latched
// on the falling clock edge; a read puts its bits on the data line at each rising edge. A data
// word is 16 clocks: a start bit, 14 data bits, a stop bit (18 on core 15: start, even parity,
// inverted odd parity, 14 data bits, stop).
//
// What each family's commands do follows its programming document: DS30262 (16F84A,
// algorithms 1 and 7), DS30324 (16F7X, 2: only the low four command bits count, as on the
// baseline 16F54/57/59 of DS41207D, DS41208C, DS41243B, also 2), DS41191
// (12F675, 5), DS39589 (16F87XA, 6 and 8), DS41196 and DS41204 (16F628A, 12F6xx/16F6xx, 9),
// DS41332 and DS41284 (16F72X, 12F609, 14), DS41227/DS41228 (baseline flash, 10), DS41316
// (baseline with flash data memory, 15).
#include <map>

#include "sim/pin_chip.h"

namespace korvia::sim {

namespace {

enum Command : int {
  kLoadConfig = 0x00,
  kEraseSetup1 = 0x01,
  kLoadProgram = 0x02,
  kLoadData = 0x03,
  kReadProgram = 0x04,
  kReadData = 0x05,
  kIncrement = 0x06,
  kEraseSetup2 = 0x07,
  kBeginProgramming = 0x08,
  kBulkEraseProgram = 0x09,
  kEndProgramming0A = 0x0A,
  kBulkEraseData = 0x0B,
  kEndProgramming0E = 0x0E,
  kRowErase = 0x11,
  kResetAddress = 0x16,
  kEndProgramming17 = 0x17,
  kBeginProgrammingOnly = 0x18,
  kChipErase = 0x1F,
};

constexpr int kConfigSpace = 0x2000;
constexpr int kBaselineConfig = -1;  // a baseline part's PC after entry: the configuration word

struct Family {
  int endCommand = 0;          // ends an externally timed cycle; 0: none
  bool externalBegin = false;  // Begin Programming (0x08) is externally timed
  bool beginErases = false;    // Begin Programming erases the word (block) first
  bool armedErase = false;     // bulk erases wait for Begin Programming (16F84A, 16F87X)
  bool lowNibble = false;      // two don't-care command bits (16F7X, 16F54/57/59)
  bool rowErase = false;
  bool chipErase = false;
  bool bulkTakesConfig = false;  // a program-memory bulk erase also clears the configuration
  double beginNeedUs = 0;        // Begin Programming's own cycle time, when the part fixes it
};

Family FamilyOf(int coreType, int algorithm) {
  Family f;
  if (coreType == 12) {
    f.endCommand = kEndProgramming0E;
    f.externalBegin = true;
    f.bulkTakesConfig = true;
    // DS41207D, DS41208C, DS41243B: every command is "x x" and four bits.
    f.lowNibble = algorithm == 2;
    return f;
  }
  switch (algorithm) {
    case 1:
    case 7:
      f.beginErases = true;
      f.armedErase = true;
      break;
    case 2:
      f.endCommand = kEndProgramming0E;
      f.externalBegin = true;
      f.lowNibble = true;
      f.bulkTakesConfig = true;
      break;
    case 5:
      f.bulkTakesConfig = true;
      break;
    case 6:
    case 8:
      f.endCommand = kEndProgramming17;
      f.beginErases = true;
      f.chipErase = true;
      f.beginNeedUs = 8000;  // DS39589: the erase/program cycle takes up to 8 ms
      break;
    case 9:
      f.endCommand = kEndProgramming0A;
      f.rowErase = true;
      break;
    case 14:
      f.endCommand = kEndProgramming0A;
      f.rowErase = true;
      break;
    default:
      break;
  }
  return f;
}

bool HasData(int command, int coreType) {
  if (coreType == 12) return command == kLoadProgram || command == kReadProgram;
  return command == kLoadConfig || command == kLoadProgram || command == kLoadData ||
         command == kReadProgram || command == kReadData;
}

class MidrangeCore final : public PinCore {
 public:
  explicit MidrangeCore(PinChip& chip)
      : PinCore(chip),
        core_(chip.Device().CoreType),
        family_(FamilyOf(core_, chip.CodeAlgorithm())),
        frameBits_(core_ == 15 ? 18 : 16) {}

  void Enter() override {
    pc_ = core_ == 12 ? kBaselineConfig : 0;
    phase_ = Phase::Command;
    ClearShift();
    latches_.clear();
    dataLatch_.reset();
    armed_ = Armed::None;
    setupCount_ = 0;
    lastLoadData_ = false;
    output_.reset();
  }

  void Exit() override {
    cycle_.Finish(chip_);
    output_.reset();
  }

  void ClockRise(bool) override {
    if (phase_ == Phase::Command && bits_ == 0) Disturb();
    if (phase_ == Phase::Output) {
      const int position = bits_;
      output_ = (outFrame_ >> position) & 1;
    }
  }

  void ClockFall(bool data) override {
    switch (phase_) {
      case Phase::Command:
        if (uint32_t command = 0; ShiftIn(data, 6, command)) {
          command_ = static_cast<int>(command);
          if (family_.lowNibble) command_ &= 0x0F;
          if (HasData(command_, core_)) {
            if (command_ == kReadProgram || command_ == kReadData) {
              outFrame_ = Frame(ReadAtPc(command_ == kReadData));
              phase_ = Phase::Output;
            } else {
              phase_ = Phase::Input;
            }
          } else {
            Execute(command_, 0);
          }
        }
        break;
      case Phase::Input:
        if (uint32_t frame = 0; ShiftIn(data, frameBits_, frame)) {
          phase_ = Phase::Command;
          uint32_t value = 0;
          if (Unframe(frame, value)) Execute(command_, value);
        }
        break;
      case Phase::Output:
        if (ClockedOut(frameBits_)) phase_ = Phase::Command;
        break;
    }
  }

 private:
  enum class Phase { Command, Input, Output };
  enum class Armed { None, Program, Data };

  // The data word as it goes on the line: bit i is clocked at the (i+1)-th clock.
  uint32_t Frame(uint32_t value) const {
    value &= 0x3FFF;
    if (core_ != 15) return (value << 1) | 1u | (1u << 15);  // start and stop released
    uint32_t even = 0;
    uint32_t odd = 1;
    for (int b = 0; b < 14; b += 2) even ^= (value >> b) & 1;
    for (int b = 1; b < 14; b += 2) odd ^= (value >> b) & 1;
    return ((value << 3) | (odd << 2) | (even << 1) | 1u | (1u << 17));
  }

  bool Unframe(uint32_t frame, uint32_t& value) {
    if (core_ != 15) {
      value = (frame >> 1) & 0x3FFF;
      return true;
    }
    value = (frame >> 3) & 0x3FFF;
    uint32_t even = 0;
    uint32_t odd = 1;
    for (int b = 0; b < 14; b += 2) even ^= (value >> b) & 1;
    for (int b = 1; b < 14; b += 2) odd ^= (value >> b) & 1;
    if (((frame >> 1) & 1) != even || ((frame >> 2) & 1) != odd) {
      chip_.Violation("data word with a parity error ignored");
      return false;
    }
    return true;
  }

  // A new command: a self-timed cycle still running is cut short by it.
  void Disturb() {
    if (cycle_.Active() && !externalCycle_) cycle_.Finish(chip_);
  }

  bool InConfigSpace() const { return core_ != 12 && pc_ >= kConfigSpace; }

  // The write latch a load at the PC fills: one latch, or one per word of a write block.
  int LatchSlot() {
    int32_t index = 0;
    const ChipRegion* region = WordAtPc(index);
    const int32_t block = region != nullptr ? std::max<int32_t>(region->record.BlockSize, 1) : 1;
    return index % block;
  }

  // The program-memory or configuration-space word at the PC.
  ChipRegion* WordAtPc(int32_t& index) {
    for (ChipRegion& region : chip_.Memory().Regions()) {
      const RegionRecord& r = region.record;
      if (r.Type == RegionType::DATA) continue;
      int64_t address = pc_;
      if (core_ == 12) {
        if (r.Type == RegionType::CONFIG) {
          if (pc_ != kBaselineConfig) continue;
          address = r.Start;
        }
      } else {
        const bool configSpaceRegion =
            r.Type == RegionType::UID || r.Type == RegionType::CONFIG || r.Type == RegionType::DID;
        if (configSpaceRegion != InConfigSpace()) continue;
        if (configSpaceRegion) address = pc_ - kConfigSpace;
      }
      const int64_t offset = address - r.Start;
      if (offset >= 0 && offset < r.Size) {
        index = static_cast<int32_t>(offset);
        return &region;
      }
    }
    return nullptr;
  }

  // The data-memory word the PC selects: its low bits on mid-range parts; on baseline parts
  // with flash data memory the data lies in the program address space.
  ChipRegion* DataAtPc(int32_t& index) {
    ChipRegion* data = chip_.Region(RegionType::DATA);
    if (data == nullptr || data->record.Size <= 0) return nullptr;
    if (core_ == 12) {
      const int64_t offset = int64_t{pc_} - data->record.Start;
      if (offset < 0 || offset >= data->record.Size) return nullptr;
      index = static_cast<int32_t>(offset);
      return data;
    }
    if (InConfigSpace()) return nullptr;
    index = pc_ % data->record.Size;
    return data;
  }

  uint32_t ReadAtPc(bool dataMemory) {
    int32_t index = 0;
    ChipRegion* region = dataMemory ? DataAtPc(index) : WordAtPc(index);
    if (core_ == 12 && region == nullptr) region = DataAtPc(index);
    return region != nullptr ? chip_.Read(*region, index) : 0;
  }

  void Execute(int command, uint32_t value) {
    if (command != kEraseSetup1 && command != kEraseSetup2 && command != kBeginProgramming &&
        command != kBulkEraseProgram && command != kBulkEraseData) {
      setupCount_ = 0;
    }
    if (family_.endCommand != 0 && command == family_.endCommand) {
      cycle_.Finish(chip_);
      return;
    }
    if (externalCycle_ && cycle_.Active()) cycle_.Finish(chip_);
    switch (command) {
      case kLoadConfig:
        if (core_ == 12) break;
        pc_ = kConfigSpace;
        latches_[LatchSlot()] = value;
        lastLoadData_ = false;
        break;
      case kLoadProgram:
        latches_[LatchSlot()] = value;
        lastLoadData_ = false;
        break;
      case kLoadData:
        dataLatch_ = value & 0xFF;
        lastLoadData_ = true;
        break;
      case kIncrement:
        ++pc_;
        if (core_ != 12 && pc_ >= 2 * kConfigSpace) pc_ = kConfigSpace;
        break;
      case kResetAddress:
        if (family_.rowErase) pc_ = 0;
        break;
      case kEraseSetup1:
        setupCount_ = 1;
        break;
      case kEraseSetup2:
        setupCount_ = setupCount_ == 1 ? 2 : 0;
        break;
      case kBeginProgramming:
        BeginProgramming(family_.externalBegin, family_.beginErases);
        break;
      case kBeginProgrammingOnly:
        if (core_ != 12) BeginProgramming(family_.endCommand != 0, false);
        break;
      case kBulkEraseProgram:
        if (family_.armedErase) {
          armed_ = Armed::Program;
        } else {
          BulkErase(false);
        }
        break;
      case kBulkEraseData:
        if (family_.armedErase) {
          armed_ = Armed::Data;
        } else {
          BulkErase(true);
        }
        break;
      case kRowErase:
        if (family_.rowErase) RowErase();
        break;
      case kChipErase:
        if (family_.chipErase) ChipErase();
        break;
      default:
        break;  // commands the family does not have are ignored, as on silicon
    }
  }

  // Begin Programming: writes the loaded latches of the write block holding the PC (or the
  // data latch), erasing first where the part's cycle does.
  void BeginProgramming(bool external, bool erases) {
    if (family_.armedErase && setupCount_ == 2) {
      SetupErase();
      return;
    }
    if (armed_ != Armed::None) {
      const bool data = armed_ == Armed::Data;
      armed_ = Armed::None;
      StartErase(data ? "bulk erase of data memory" : "bulk erase of program memory",
                 EraseTimeOf(data ? RegionType::DATA : RegionType::CODE),
                 [this, data] { EraseScope(data); });
      return;
    }
    if (lastLoadData_ && dataLatch_) {
      int32_t index = 0;
      ChipRegion* data = DataAtPc(index);
      const uint32_t value = *dataLatch_;
      dataLatch_.reset();
      if (data == nullptr) return;
      Start("data memory write", NeedFor(*data, external), external,
            [this, data, index, value] { chip_.Replace(*data, index, value); });
      return;
    }
    int32_t index = 0;
    ChipRegion* region = WordAtPc(index);
    if (core_ == 12 && region == nullptr) region = DataAtPc(index);
    if (region == nullptr) {
      latches_.clear();
      return;
    }
    const int32_t block = std::max<int32_t>(region->record.BlockSize, 1);
    const int32_t first = index - index % block;
    std::map<int32_t, uint32_t> words;
    for (const auto& [slot, value] : latches_) {
      const int32_t i = first + slot;
      if (slot < block && i < region->record.Size) words[i] = value;
    }
    latches_.clear();
    const double need = family_.beginNeedUs > 0 && !external
                            ? std::max<double>(family_.beginNeedUs, region->record.ProgTime)
                            : NeedFor(*region, external);
    Start("write at " + std::to_string(pc_), need, external,
          [this, region, words, first, block, erases, replace = erases] {
            if (erases && block > 1) chip_.Erase(*region, first, block);
            for (const auto& [i, value] : words) {
              if (replace) {
                chip_.Replace(*region, i, value);
              } else {
                chip_.Program(*region, i, value);
              }
            }
          });
  }

  // The code-protect-disable sequence (1, 7, Begin Programming, 1, 7): at the configuration
  // word it clears the whole chip, in program memory the program or data memory last loaded.
  void SetupErase() {
    setupCount_ = 0;
    const bool whole = InConfigSpace();
    const bool data = lastLoadData_;
    StartErase(whole  ? "chip erase"
               : data ? "bulk erase of data memory"
                      : "bulk erase",
               EraseTimeOf(RegionType::CODE), [this, whole, data] {
                 if (whole) {
                   EraseProgramMemory();
                   chip_.EraseAll(RegionType::DATA);
                   chip_.EraseAll(RegionType::UID);
                   chip_.EraseAll(RegionType::CONFIG);
                 } else if (data) {
                   chip_.EraseAll(RegionType::DATA);
                 } else {
                   EraseProgramMemory();
                 }
               });
  }

  void BulkErase(bool data) {
    StartErase(data ? "bulk erase of data memory" : "bulk erase of program memory",
               EraseTimeOf(data ? RegionType::DATA : RegionType::CODE),
               [this, data] { EraseScope(data); });
  }

  // What a bulk erase takes, by where the PC stands.
  void EraseScope(bool data) {
    if (data) {
      chip_.EraseAll(RegionType::DATA);
      return;
    }
    int32_t index = 0;
    if (core_ == 12) {
      ChipRegion* at = WordAtPc(index);
      ChipRegion* dataRegion = DataAtPc(index);
      if (at == nullptr && dataRegion != nullptr) {
        chip_.EraseAll(RegionType::DATA);
        return;
      }
      EraseProgramMemory();
      chip_.EraseAll(RegionType::CONFIG);
      if (at != nullptr && at->record.Type == RegionType::UID) {
        chip_.EraseAll(RegionType::UID);
      }
      return;
    }
    EraseProgramMemory();
    if (family_.bulkTakesConfig) chip_.EraseAll(RegionType::CONFIG);
    if (InConfigSpace()) {
      chip_.EraseAll(RegionType::CONFIG);
      chip_.EraseAll(RegionType::UID);
    }
  }

  void RowErase() {
    int32_t index = 0;
    ChipRegion* region = WordAtPc(index);
    if (region == nullptr) return;
    const int32_t row = std::max<int32_t>(region->record.EraseBlockSize, 1);
    const int32_t first = region->record.Type == RegionType::UID ? 0 : index - index % row;
    const int32_t count = region->record.Type == RegionType::UID ? region->record.Size : row;
    StartErase("row erase at " + std::to_string(pc_), EraseTimeOf(RegionType::CODE),
               [this, region, first, count] { chip_.Erase(*region, first, count); });
  }

  void ChipErase() {
    StartErase("chip erase", EraseTimeOf(RegionType::CODE), [this] {
      EraseProgramMemory();
      chip_.EraseAll(RegionType::DATA);
      chip_.EraseAll(RegionType::UID);
      chip_.EraseAll(RegionType::CONFIG);
    });
  }

  // Program memory includes the calibration word at its end, which an erase takes too.
  void EraseProgramMemory() {
    chip_.EraseAll(RegionType::CODE);
    chip_.EraseAll(RegionType::CALIB);
  }

  double EraseTimeOf(RegionType type) {
    ChipRegion* region = chip_.Region(type);
    if (region == nullptr) region = chip_.Region(RegionType::CODE);
    return region != nullptr ? region->record.EraseTime : 0;
  }

  static double NeedFor(const ChipRegion& region, bool) { return region.record.ProgTime; }

  void Start(const std::string& what, double need, bool external, std::function<void()> apply) {
    externalCycle_ = external;
    cycle_.Begin(chip_, what, need, std::move(apply));
  }

  void StartErase(const std::string& what, double need, std::function<void()> apply) {
    Start(what, need, false, std::move(apply));
  }

  const int core_;
  const Family family_;
  const int frameBits_;
  int pc_ = 0;
  Phase phase_ = Phase::Command;
  int command_ = 0;
  uint32_t outFrame_ = 0;
  std::map<int, uint32_t> latches_;  // write latch slot -> loaded word
  std::optional<uint32_t> dataLatch_;
  bool lastLoadData_ = false;
  Armed armed_ = Armed::None;
  int setupCount_ = 0;
  TimedCycle cycle_;
  bool externalCycle_ = false;
};

}  // namespace

std::unique_ptr<PinCore> MakeMidrangeCore(PinChip& chip) {
  return std::make_unique<MidrangeCore>(chip);
}

}  // namespace korvia::sim
