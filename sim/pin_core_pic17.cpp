// The PIC17 in-circuit programming interface as the parallel-port engine drives it: 8-bit
// commands and 16-bit data words, least significant bit first, latched on the falling clock
// edge, no start or stop bits. Program memory is one-time-programmable EPROM: a programming pulse
// between Begin Programming and End Programming clears bits and needs its full width. The
// configuration bits live one per address at FE00h-FE0Fh: programming a 0 at FE00h + k clears
// bit k; a read at FE00h-FE07h returns bits 0-7, at FE08h-FE0Fh bits 8-15.
#include "sim/pin_chip.h"

namespace korvia::sim {

namespace {

enum Command : uint32_t {
  kResetProgramCounter = 0x00,
  kLoadData = 0x02,
  kReadData = 0x04,
  kIncrement = 0x06,
  kBeginProgramming = 0x08,
  kLoadAddress = 0x0A,
  kEndProgramming = 0x0E,
};

constexpr int kConfigAddress = 0xFE00;

class Pic17Core final : public PinCore {
 public:
  using PinCore::PinCore;

  void Enter() override {
    pc_ = 0;
    phase_ = Phase::Command;
    ClearShift();
    latch_ = 0xFFFF;
    output_.reset();
  }

  void Exit() override {
    pulse_.Finish(chip_);
    output_.reset();
  }

  void ClockRise(bool) override {
    if (phase_ == Phase::Output) output_ = ((outWord_ >> bits_) & 1) != 0;
  }

  void ClockFall(bool data) override {
    switch (phase_) {
      case Phase::Command:
        if (ShiftIn(data, 8, command_)) {
          if (command_ == kLoadData || command_ == kLoadAddress) {
            phase_ = Phase::Input;
          } else if (command_ == kReadData) {
            pulse_.Finish(chip_);
            outWord_ = ReadAtPc();
            phase_ = Phase::Output;
          } else {
            Execute(0);
          }
        }
        break;
      case Phase::Input:
        if (uint32_t value = 0; ShiftIn(data, 16, value)) {
          phase_ = Phase::Command;
          Execute(value);
        }
        break;
      case Phase::Output:
        if (ClockedOut(16)) phase_ = Phase::Command;
        break;
    }
  }

 private:
  enum class Phase { Command, Input, Output };

  ChipRegion* ConfigRegion(int32_t& bit) {
    ChipRegion* config = chip_.Region(RegionType::CONFIG);
    bit = pc_ - kConfigAddress;
    return config != nullptr && bit >= 0 && bit < 16 ? config : nullptr;
  }

  uint32_t ReadAtPc() {
    int32_t bit = 0;
    if (ChipRegion* config = ConfigRegion(bit)) {
      const uint32_t word = chip_.Read(*config, 0);
      return bit < 8 ? (word & 0xFF) : (word >> 8);
    }
    int32_t index = 0;
    ChipRegion* region = chip_.Memory().AtStart(pc_, index);
    return region != nullptr ? chip_.Read(*region, index) : 0;
  }

  void Execute(uint32_t value) {
    if (command_ != kEndProgramming) pulse_.Finish(chip_);
    switch (command_) {
      case kResetProgramCounter:
        pc_ = 0;
        break;
      case kLoadAddress:
        pc_ = static_cast<int32_t>(value);
        break;
      case kLoadData:
        latch_ = value;
        break;
      case kIncrement:
        pc_ = (pc_ + 1) & 0xFFFF;
        break;
      case kBeginProgramming:
        BeginPulse();
        break;
      case kEndProgramming:
        pulse_.Finish(chip_);
        break;
      default:
        break;
    }
  }

  void BeginPulse() {
    int32_t bit = 0;
    const uint32_t data = latch_;
    if (ChipRegion* config = ConfigRegion(bit)) {
      pulse_.Begin(chip_, "programming pulse at " + std::to_string(pc_), config->record.ProgTime,
                   [this, config, bit, data] {
                     if ((data & 1) == 0) chip_.Program(*config, 0, ~(1u << bit));
                   });
      return;
    }
    int32_t index = 0;
    ChipRegion* region = chip_.Memory().AtStart(pc_, index);
    if (region == nullptr) return;
    pulse_.Begin(chip_, "programming pulse at " + std::to_string(pc_), region->record.ProgTime,
                 [this, region, index, data] { chip_.Program(*region, index, data); });
  }

  int32_t pc_ = 0;
  Phase phase_ = Phase::Command;
  uint32_t command_ = 0;
  uint32_t outWord_ = 0;
  uint32_t latch_ = 0xFFFF;
  TimedCycle pulse_;
};

}  // namespace

std::unique_ptr<PinCore> MakePic17Core(PinChip& chip) {
  return std::make_unique<Pic17Core>(chip);
}

}  // namespace korvia::sim
