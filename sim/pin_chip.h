// A target chip on the programmer's lines, seen pin by pin: the five data-register bits the
// programmer drives (data, clock, and the supply and programming-voltage lines) go in, the level
// of the data line comes out. The chip decodes clock and data edges into the in-circuit serial
// programming command set of its core family, as the chip maker's programming documents
// describe it, and keeps its memory in one SimChip (regions of the device description).
//
// Lines (data register): bit 0 data out, bit 1 clock; bits 4-3 drive MCLR: 0-1 low (reset),
// 1-1 at Vdd (released), 1-0 at the programming voltage; bit 2 set switches the programmer's
// 5 V supply off. A part whose VddMax is below 4.8 V (187) never takes that supply: its board
// powers it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/device_record.h"
#include "sim/sim_chip.h"

namespace korvia::sim {

struct PinChipOptions {
  // The factory calibration (OSCCAL) word; unset: RETLW 80h on mid-range parts, MOVLW 50h on
  // baseline parts. Algorithm-5 parts (12F675 family) also carry band-gap bits in the
  // configuration word, which leave the factory as 10.
  std::optional<uint32_t> calibration;
  std::optional<uint32_t> deviceId;  // reported in place of the description's DeviceID
  bool vppMissing = false;           // the programming voltage never reaches MCLR
  std::optional<RegionType> stuckRegion;
  uint32_t stuckBits = 0;  // bits of every word of stuckRegion that do not change
  bool stuckHigh = true;   // they read 1 (cannot be programmed) or 0 (cannot be erased)
};

// Microseconds from any fixed origin, never going back.
using MicroClock = std::function<double()>;
using ViolationSink = std::function<void(const std::string&)>;

class PinCore;

class PinChip {
 public:
  PinChip(const DeviceRecord& device, const PinChipOptions& options, MicroClock clock,
          ViolationSink report);
  ~PinChip();
  PinChip(const PinChip&) = delete;
  PinChip& operator=(const PinChip&) = delete;

  // The programmer wrote the data register.
  void Drive(uint8_t lines);
  // What the chip puts on the data line: true = released or driven high.
  bool DataOut() const;
  bool InProgrammingMode() const { return programming_; }
  bool Powered() const { return powered_; }
  // The lines as last driven.
  uint8_t Lines() const { return lines_; }
  // What the lines still hold the chip in: "in programming mode", "at the programming voltage"
  // (on MCLR) or "powered" (by the programmer's supply); null when they hold it in none.
  const char* HeldByLines() const;

  SimChip& Memory() { return memory_; }
  const SimChip& Memory() const { return memory_; }
  const DeviceRecord& Device() const { return memory_.Device(); }
  const PinChipOptions& Options() const { return options_; }

  // For the core decoders.
  double Now() const { return clock_(); }
  void Violation(const std::string& text);
  // A word as the cells hold it, stuck bits applied.
  uint32_t Read(const ChipRegion& region, int32_t index) const;
  // Programming clears bits only; a replace (an erase and a write in one cycle, EEPROM-like
  // cells, configuration latches) takes the value.
  void Program(ChipRegion& region, int32_t index, uint32_t value);
  void Replace(ChipRegion& region, int32_t index, uint32_t value);
  void Erase(ChipRegion& region, int32_t first, int32_t count);
  void EraseAll(RegionType type);

  // The family's entry key (0 for high-voltage entry).
  uint32_t EntryKey() const { return key_; }
  int32_t CodeAlgorithm() const { return algorithm_; }
  // The region of a type, or null.
  ChipRegion* Region(RegionType type) { return memory_.OfType(type); }

 private:
  void ClockEdge(uint8_t before, uint8_t lines);
  void EnterProgramming();
  void LeaveProgramming();

  SimChip memory_;
  PinChipOptions options_;
  MicroClock clock_;
  ViolationSink report_;
  std::unique_ptr<PinCore> core_;
  uint32_t key_ = 0;
  int32_t algorithm_ = 0;

  uint8_t lines_ = 0x1F;
  bool powered_ = false;
  bool programming_ = false;
  bool vppSeen_ = false;  // programming voltage on MCLR while unpowered (Vpp-first entry)
  uint32_t keyShift_ = 0;
  int keyBits_ = 0;
};

// The decoder of one core family: told about entry, exit and every clock edge.
class PinCore {
 public:
  explicit PinCore(PinChip& chip) : chip_(chip) {}
  virtual ~PinCore() = default;
  PinCore(const PinCore&) = delete;
  PinCore& operator=(const PinCore&) = delete;

  virtual void Enter() = 0;
  virtual void Exit() = 0;
  virtual void ClockRise(bool data) = 0;
  virtual void ClockFall(bool data) = 0;
  // The level the chip drives on the data line; nullopt = released.
  std::optional<bool> Output() const { return output_; }

 protected:
  // Commands and operands arrive least significant bit first, one bit at each falling clock
  // edge. Takes one; true once `width` bits are in, with them in `value` and the count at 0.
  bool ShiftIn(bool bit, int width, uint32_t& value) {
    shift_ |= static_cast<uint32_t>(bit) << bits_;
    if (++bits_ < width) return false;
    value = shift_;
    ClearShift();
    return true;
  }
  // Counts a clock of a read; true once `width` clocks have gone and the data line is released.
  bool ClockedOut(int width) {
    if (++bits_ < width) return false;
    bits_ = 0;
    output_.reset();
    return true;
  }
  void ClearShift() {
    bits_ = 0;
    shift_ = 0;
  }

  PinChip& chip_;
  std::optional<bool> output_;
  int bits_ = 0;  // clocks of the command, operand or read under way
  uint32_t shift_ = 0;
};

std::unique_ptr<PinCore> MakeMidrangeCore(PinChip& chip);  // core types 12, 14, 15
std::unique_ptr<PinCore> MakePic17Core(PinChip& chip);     // core type 17
std::unique_ptr<PinCore> MakePic18Core(PinChip& chip);     // core type 18
std::unique_ptr<PinCore> MakeDsPicCore(PinChip& chip);     // core types 24, 30, 33

}  // namespace korvia::sim

namespace korvia::sim {

// A programming or erase cycle under way. It takes effect only when it ran its required time:
// at the end command of an externally timed cycle, or at the next disturbing event (a new
// command, leaving programming mode) of a self-timed one. A cycle cut short changes nothing
// and is reported.
class TimedCycle {
 public:
  void Begin(PinChip& chip, std::string what, double needUs, std::function<void()> apply);
  // Ends the cycle now; true when it took effect.
  bool Finish(PinChip& chip);
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  std::string what_;
  double start_ = 0;
  double need_ = 0;
  std::function<void()> apply_;
};

}  // namespace korvia::sim
