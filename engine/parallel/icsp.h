// In-circuit serial programming over the parallel-port programmer's lines: data (bit 0), clock
// (bit 1) and the supply and programming-voltage lines (bits 2-4) of the data register, data in on
// status bit 6. Turns them into the programming protocols of the 12-, 14-, 15-, 17-, 18-bit and
// 16-bit (24, 30, 33) cores: entry into programming mode, addressing, and reading and writing
// words and blocks of the current region.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/parallel/icsp_lines.h"
#include "engine/parallel/icsp_timing.h"

namespace korvia {

struct AppContext;
struct RegionRecord;

// The entry keys the chips check after the programming-voltage pulse.
inline constexpr uint32_t kKeyPic18J = 0x4D434850;       // PIC18F J parts (DS39687)
inline constexpr uint32_t kKeyDsPic33 = 0x4D434851;      // dsPIC33F/PIC24H ICSP (DS70152)
inline constexpr uint32_t kKeyDsPic30Smps = 0x4D434851;  // dsPIC30F SMPS parts

class Icsp {
 public:
  Icsp(AppContext& ctx, ParallelLines& lines, IcspClock& clock);

  // Timing: false (after "Bad timing calibrate.") when the clock does not move.
  bool CalibrateTiming();
  void DelayMicroseconds(int64_t n) { timing_.DelayMicroseconds(n); }
  void DelayMilliseconds(int64_t n) { timing_.DelayMilliseconds(n); }
  IcspTiming& Timing() { return timing_; }

  // Line level.
  void WriteLines(uint8_t value) { lines_.WriteData(value); }
  void SetPattern(uint8_t pattern) { pattern_ = pattern; }
  uint8_t Pattern() const { return pattern_; }

  // Bit level.
  void ClockOutBit(int bit);
  int ClockInBit();
  void SendBits(int count, uint32_t value);
  uint32_t ReceiveBits(int count);
  void SendCommand(int cmd);
  void SendCommandData(int cmd, uint32_t data);
  void SendInstruction(uint32_t x) { SendCommandData(0, x); }
  void SendInstructions(std::initializer_list<uint32_t> xs) {
    for (uint32_t x : xs) SendInstruction(x);
  }
  void SendKey(uint16_t word);
  void ProgramPulseCommand(int cmd);
  // 16-bit cores: puts `control` into NVMCON and starts its cycle with WR, after the NVMKEY
  // unlock (55h, AAh).
  void StartNvmCycle(uint32_t control);
  // 16-bit cores: executes x and clocks out the W0-visible result.
  uint32_t VisibleRegisterRead(uint32_t x);

  // Region level (the current region of the context).
  void EnterProgrammingMode();
  void BeginRegion();
  void MoveToAddress(int64_t address);
  void SetTablePointer(int64_t address);
  // PIC18: points the table pointer at a byte address.
  void SetTableBytePointer(int64_t byteAddress);
  int32_t ReadChipWord(int32_t index);
  void LoadChipWord(int32_t index, int32_t value);
  bool ProgramChipWord(int32_t index, int32_t value);
  bool ProgramChipBlock(int32_t start);

  int CoreType() const;
  const RegionRecord& Region() const;

 private:
  bool IsCore(std::initializer_list<int> cores) const;
  int32_t ReadBack(int32_t index);
  void ProgramCycle();
  void Core18Write(uint32_t value);
  void NonVolatileWrite(uint32_t control);
  int32_t ReadCore18Pair();
  bool ProgramConfigWord(int32_t index, int32_t value);
  bool ProgramMemoryWord(int32_t index, int32_t value);
  bool ProgramDataWord(int32_t index, int32_t value);

  AppContext& ctx_;
  ParallelLines& lines_;
  IcspTiming timing_;
  uint8_t pattern_ = 0x1F;
  int64_t currentAddress_ = -1;
};

}  // namespace korvia
