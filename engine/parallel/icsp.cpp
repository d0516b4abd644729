#include "engine/parallel/icsp.h"

#include <algorithm>

#include "app/app_context.h"
#include "app/messages.h"
#include "link/port_io.h"

namespace korvia {
namespace {

constexpr uint8_t kDataBit = 0x01;
constexpr uint8_t kClockBit = 0x02;
constexpr uint8_t kDataIn = 0x40;

bool In(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Core 15 sends 14-bit data with an even-parity bit for the even-numbered bits and an odd-parity
// bit for the odd-numbered ones, in front of the data.
uint32_t ParityFrame(uint32_t v) {
  uint32_t even = 0;
  uint32_t odd = 1;
  for (int bit = 0; bit < 14; bit += 2) even ^= (v >> bit) & 1;
  for (int bit = 1; bit < 14; bit += 2) odd ^= (v >> bit) & 1;
  return ((v & 0x3FFF) << 2) | (odd << 1) | even;
}

}  // namespace

Icsp::Icsp(AppContext& ctx, ParallelLines& lines, IcspClock& clock)
    : ctx_(ctx), lines_(lines), timing_(clock) {}

int Icsp::CoreType() const {
  return ctx_.selected.device.CoreType;
}

bool Icsp::IsCore(std::initializer_list<int> cores) const {
  return In(CoreType(), cores);
}

const RegionRecord& Icsp::Region() const {
  return ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)];
}

bool Icsp::CalibrateTiming() {
  if (timing_.Calibrate()) return true;
  ShowError(ctx_, "Bad timing calibrate.");
  return false;
}

// ---- Bit level ----

void Icsp::ClockOutBit(int bit) {
  const auto b = static_cast<uint8_t>(pattern_ | (bit & 1));
  if (PortLink* port = lines_.Port(); port != nullptr && CoreType() != 17) {
    port->WritePortRegister(kDataRegister, b);
    port->WritePortRegister(kDataRegister, b | kClockBit);
    port->WritePortRegister(kDataRegister, b);
    return;
  }
  lines_.WriteData(b);
  lines_.WriteData(b | kClockBit);
  if (CoreType() == 17) DelayMicroseconds(1);
  lines_.WriteData(b);
}

int Icsp::ClockInBit() {
  lines_.WriteData(pattern_ | kDataBit | kClockBit);
  if (CoreType() == 17) DelayMicroseconds(1);
  const uint8_t status = lines_.ReadStatus();
  lines_.WriteData(pattern_ | kDataBit);
  return (status & kDataIn) != 0 ? 1 : 0;
}

void Icsp::SendBits(int count, uint32_t value) {
  uint64_t bits = value;
  if (CoreType() == 15 && count == 16) {
    bits = ParityFrame(value);
    count = 18;
  }
  if (IsCore({12, 14, 15}) && count >= 16) bits <<= 1;  // the start bit
  for (int i = 0; i < count; ++i) ClockOutBit(static_cast<int>((bits >> i) & 1));
  DelayMicroseconds(CoreType() == 17 ? 20 : 1);
}

uint32_t Icsp::ReceiveBits(int count) {
  if (CoreType() == 17) DelayMicroseconds(10);
  if (CoreType() == 15) count = 18;
  uint32_t acc = 0;
  for (int i = 0; i < count; ++i) acc = (acc >> 1) | (ClockInBit() != 0 ? 0x8000u : 0u);
  DelayMicroseconds(CoreType() == 17 ? 20 : 1);
  return IsCore({12, 14, 15}) ? acc >> 1 : acc;
}

void Icsp::SendCommand(int cmd) {
  int bits = 4;
  if (IsCore({12, 14, 15})) bits = 6;
  if (CoreType() == 17) bits = 8;
  SendBits(bits, static_cast<uint32_t>(cmd));
}

void Icsp::SendCommandData(int cmd, uint32_t data) {
  SendCommand(cmd);
  SendBits(CoreType() >= 24 ? 24 : 16, data);
}

void Icsp::SendKey(uint16_t word) {
  for (int i = 15; i >= 0; --i) {
    const auto b = static_cast<uint8_t>(pattern_ | ((word >> i) & 1));
    lines_.WriteData(b);
    lines_.WriteData(b | kClockBit);
    lines_.WriteData(b);
  }
}

void Icsp::ProgramPulseCommand(int cmd) {
  for (int i = 0; i < 3; ++i) ClockOutBit((cmd >> i) & 1);
  const auto b = static_cast<uint8_t>(pattern_ | ((cmd >> 3) & 1));
  lines_.WriteData(b);
  lines_.WriteData(b | kClockBit);
  DelayMicroseconds(Region().ProgTime);
  lines_.WriteData(b);
  // The discharge wait after the pulse. The enhanced families need 100 us, the K22 parts
  // 200 us; 200 keeps every part of algorithms 11, 16 and 17 safe.
  switch (Region().Algorithm) {
    case 0:
    case 3:
    case 4:
      DelayMicroseconds(5);
      break;
    case 11:
    case 16:
    case 17:
      DelayMicroseconds(200);
      break;
    case 12:
      DelayMicroseconds(120);
      break;
    default:
      break;
  }
}

uint32_t Icsp::VisibleRegisterRead(uint32_t x) {
  SendInstructions({x, 0, 0});
  SendCommand(1);
  return ReceiveBits(24);
}

// ---- Region level ----

void Icsp::EnterProgrammingMode() {
  const RegionRecord& region = Region();
  const int algorithm = region.Algorithm;
  auto key = [this](uint32_t k) {
    SendKey(static_cast<uint16_t>(k >> 16));
    SendKey(static_cast<uint16_t>(k & 0xFFFF));
  };
  if (algorithm == 13 || algorithm == 17) {
    WriteLines(0x0C);
    DelayMicroseconds(1);
    WriteLines(0x1C);
    DelayMicroseconds(500);
    WriteLines(0x0C);
    DelayMilliseconds(4);
    pattern_ = 0x0C;
    key(kKeyPic18J);
    DelayMicroseconds(1);
    WriteLines(0x1C);
    DelayMicroseconds(400);
    pattern_ = 0x1C;
  } else if (In(algorithm, {24, 25, 26, 33})) {
    WriteLines(0x0C);
    DelayMicroseconds(1);
    WriteLines(0x1C);
    DelayMicroseconds(500);
    WriteLines(0x0C);
    DelayMilliseconds(1);
    pattern_ = 0x0C;
    key(kKeyDsPic33);
    DelayMilliseconds(1);
    WriteLines(0x1C);
    DelayMilliseconds(25);
    for (int i = 0; i < 5; ++i) {
      WriteLines(0x1E);
      WriteLines(0x1C);
    }
    pattern_ = 0x1C;
  } else if (algorithm == 31) {
    WriteLines(0x08);
    DelayMicroseconds(1);
    WriteLines(0x18);
    DelayMicroseconds(500);
    WriteLines(0x08);
    DelayMicroseconds(1);
    pattern_ = 0x08;
    key(kKeyDsPic30Smps);
    DelayMicroseconds(1);
    WriteLines(0x18);
    DelayMicroseconds(1);
    for (int i = 0; i < 5; ++i) {
      WriteLines(0x1A);
      WriteLines(0x18);
    }
    pattern_ = 0x18;
  } else if ((ctx_.selected.device.PowerUp & 1) != 0) {
    // Programming voltage before the supply, for parts whose pins the running program could
    // take over.
    WriteLines(0x0C);
    DelayMilliseconds(10);
    WriteLines(0x14);
    DelayMicroseconds(90);
    if (ctx_.selected.device.VddMax >= 187) {
      WriteLines(0x10);
      pattern_ = 0x10;
    } else {
      pattern_ = 0x14;
    }
    DelayMilliseconds(20);
  } else if (ctx_.selected.device.VddMax >= 187) {
    WriteLines(0x08);
    DelayMicroseconds(algorithm == 16 ? 20000 : 90);
    WriteLines(0x18);
    WriteLines(0x10);
    pattern_ = 0x10;
    if (algorithm == 30) {
      DelayMilliseconds(4);
      WriteLines(0x08);
      DelayMicroseconds(10);
      DelayMilliseconds(4);
      WriteLines(0x18);
      WriteLines(0x10);
    } else {
      DelayMicroseconds(250);
    }
  } else {
    WriteLines(0x0C);
    DelayMicroseconds(algorithm == 16 ? 20000 : 90);
    WriteLines(0x1C);
    WriteLines(0x14);
    DelayMicroseconds(250);
    pattern_ = 0x14;
  }
}

void Icsp::BeginRegion() {
  currentAddress_ = -1;
  EnterProgrammingMode();
  const RegionRecord& region = Region();
  const RegionType type = region.Type;
  const int algorithm = region.Algorithm;
  switch (CoreType()) {
    case 14:
    case 15:
      if (type == RegionType::UID || type == RegionType::CONFIG || type == RegionType::DID) {
        SendCommandData(0, 0x3FFF);  // Load Configuration: the configuration space
      }
      break;
    case 17:
      if (type == RegionType::CODE) SendCommand(0);
      break;
    case 18: {
      if (algorithm == 0) break;
      if (algorithm == 13) {
        // The J parts have one flash panel and no EEPROM; only the write enable is needed.
        SendInstruction(0x84A6);
        break;
      }
      const bool k90 = algorithm == 17;  // EECON1 at 0xF7F
      if (type == RegionType::DATA) {
        SendInstructions({k90 ? 0x9E7Fu : 0x9EA6u, k90 ? 0x9C7Fu : 0x9CA6u});
        break;
      }
      SendInstruction(k90 ? 0x8E7F : 0x8EA6);
      if (algorithm == 3 || algorithm == 4) {
        SendInstruction(0x8CA6);
        SetTablePointer(0x1E0003);
        SendCommandData(12, 0);
        if (type == RegionType::CONFIG) SendInstructions({0xEF00, 0xF800});
      }
      if (type == RegionType::CONFIG) {
        SendInstruction(k90 ? 0x8C7F : 0x8CA6);
      } else {
        SendInstruction(k90 ? 0x9C7F : 0x9CA6);
      }
      SendInstruction(k90 ? 0x847F : 0x84A6);
      break;
    }
    case 24:
      SendInstructions({0, 0x040200, 0});
      break;
    case 30:
      if (algorithm != 31) SendInstructions({0, 0});
      SendInstructions({0x040100, 0x040100, 0});
      break;
    case 33:
      SendInstructions({0x040200, 0x040200, 0});
      break;
    default:
      break;
  }
}

void Icsp::MoveToAddress(int64_t address) {
  if (address < 0) {
    currentAddress_ = -1;
    return;
  }
  const RegionRecord& region = Region();
  if (CoreType() >= 18) {
    if ((address & 0x7FFF) == 0) currentAddress_ = -1;
    if (address != currentAddress_) SetTablePointer(address);
    const bool staysPut = CoreType() == 18 && region.Type == RegionType::DATA;
    currentAddress_ = staysPut ? address : address + 1;
    return;
  }
  if (CoreType() == 17 && region.Type != RegionType::CODE) {
    SendCommandData(10, static_cast<uint32_t>(address));
    return;
  }
  if (currentAddress_ < 0) {
    currentAddress_ = 0;
    // The baseline core starts at its configuration word, one increment before address 0,
    // whatever address the description gives that word (0FFFh on the 16F54/57/59).
    if (CoreType() == 12) {
      if (region.Type == RegionType::CONFIG) {
        currentAddress_ = address;
      } else {
        SendCommand(6);
      }
    }
  }
  while (currentAddress_ < address) {
    SendCommand(6);
    ++currentAddress_;
  }
}

void Icsp::SetTableBytePointer(int64_t byteAddress) {
  static constexpr struct {
    int shift;
    uint32_t store;
    uint32_t clear;
  } kBytes[] = {{16, 0x6EF8, 0x6AF8}, {8, 0x6EF7, 0x6AF7}, {0, 0x6EF6, 0x6AF6}};
  for (const auto& part : kBytes) {
    const auto byte = static_cast<uint32_t>((byteAddress >> part.shift) & 0xFF);
    if (byte != 0) {
      SendInstructions({0x0E00 | byte, part.store});
    } else {
      SendInstruction(part.clear);
    }
  }
}

void Icsp::SetTablePointer(int64_t address) {
  const RegionRecord& region = Region();
  if (CoreType() >= 24) {
    const int64_t target = address * 2;
    SendInstruction(0x200000 | static_cast<uint32_t>((target & 0xFF0000) >> 12));
    SendInstruction(region.Algorithm == 25 ? 0x8802A0 : 0x880190);
    SendInstruction(0x200006 | static_cast<uint32_t>((target & 0xFFFF) << 4));
    return;
  }
  if (region.Type == RegionType::DATA) {
    const bool k90 = region.Algorithm == 17;  // EEADR 0xF62, EEADRH 0xF63
    SendInstructions({0x0E00 | static_cast<uint32_t>(address & 0xFF), k90 ? 0x6E62u : 0x6EA9u});
    if (region.Size > 256) {
      SendInstructions(
          {0x0E00 | static_cast<uint32_t>((address >> 8) & 0xFF), k90 ? 0x6E63u : 0x6EAAu});
    }
    return;
  }
  SetTableBytePointer(address * 2);
}

int32_t Icsp::ReadChipWord(int32_t index) {
  const RegionRecord& region = Region();
  MoveToAddress(static_cast<int64_t>(index) + region.Start);
  const RegionType type = region.Type;
  if (static_cast<int>(type) > static_cast<int>(RegionType::DID)) return -1;
  const int core = CoreType();
  const auto mask = static_cast<uint32_t>(region.Mask);
  const uint32_t gotoStart = core == 30 ? 0x040100 : 0x040200;
  if (type == RegionType::DATA) {
    switch (core) {
      case 12:
        SendCommand(4);
        return static_cast<int32_t>(ReceiveBits(16) & mask);
      case 14:
      case 15:
      case 17:
        SendCommand(5);
        return static_cast<int32_t>(ReceiveBits(16) & mask);
      case 18: {
        const bool k90 = region.Algorithm == 17;
        SendInstructions({k90 ? 0x807Fu : 0x80A6u, k90 ? 0x5061u : 0x50A8u, 0x6EF5u});
        if (In(region.Algorithm, {11, 16, 17})) SendInstruction(0);
        SendCommand(2);
        return static_cast<int32_t>((ReceiveBits(16) >> 8) & mask);
      }
      case 24:
      case 30: {
        SendInstruction(0x207840);
        const uint32_t value = VisibleRegisterRead(0xBA0836);
        SendInstructions({0, gotoStart, 0});
        return static_cast<int32_t>(value & mask);
      }
      default:
        return -1;
    }
  }
  if (type == RegionType::CONFIG && core == 17) {
    SendCommand(4);
    const uint32_t low = ReceiveBits(16);
    MoveToAddress(static_cast<int64_t>(index) + region.Start + 8);
    SendCommand(4);
    const uint32_t high = ReceiveBits(16);
    return static_cast<int32_t>(((high << 8) | (low & 0xFF)) & mask);
  }
  if (type == RegionType::CONFIG && core >= 24) {
    SendInstruction(0x207840);
    const uint32_t value = VisibleRegisterRead(0xBA0836);
    SendInstruction(0);
    return static_cast<int32_t>(value & mask);
  }
  switch (core) {
    case 12:
    case 14:
    case 15:
    case 17:
      SendCommand(4);
      return static_cast<int32_t>(ReceiveBits(16) & (mask | 0xFF));
    case 18:
      return static_cast<int32_t>(static_cast<uint32_t>(ReadCore18Pair()) & (mask | 0xFF));
    case 24:
    case 30:
    case 33: {
      SendInstructions({0x207840, 0});
      uint32_t high = 0;
      if (type != RegionType::UID) {
        high = VisibleRegisterRead(0xBA8816);
        SendInstruction(0);
      }
      const uint32_t low = VisibleRegisterRead(0xBA0836);
      SendInstructions({0, gotoStart, 0});
      return static_cast<int32_t>((low | (high & 0xFFFF) << 16) & mask);
    }
    default:
      return -1;
  }
}

int32_t Icsp::ReadCore18Pair() {
  SendCommand(9);
  const uint32_t first = ReceiveBits(16);
  SendCommand(9);
  const uint32_t second = ReceiveBits(16);
  return static_cast<int32_t>((first >> 8) + (second & 0xFF00));
}

void Icsp::LoadChipWord(int32_t index, int32_t value) {
  const RegionRecord& region = Region();
  MoveToAddress(static_cast<int64_t>(index) + region.Start);
  const auto v = static_cast<uint32_t>(value);
  if (CoreType() < 24) {
    SendCommandData(CoreType() == 18 ? 13 : 2, v);
    return;
  }
  if (region.Type != RegionType::DATA) {
    SendInstructions({0x200000 | ((v & 0xFF0000) >> 12), 0xBB8B00, 0, 0});
  }
  SendInstructions({0x200000 | ((v & 0xFFFF) << 4), 0xBB1B00, 0, 0});
}

int32_t Icsp::ReadBack(int32_t index) {
  return ReadChipWord(index);
}

void Icsp::ProgramCycle() {
  const int algorithm = Region().Algorithm;
  SendCommand(In(algorithm, {2, 8, 14}) ? 24 : 8);
  DelayMicroseconds(Region().ProgTime);
  if (In(algorithm, {0, 2, 10, 15})) SendCommand(14);
  if (algorithm == 8) SendCommand(23);
  if (algorithm == 14) SendCommand(10);
  if (In(algorithm, {2, 9, 10, 14, 15})) DelayMicroseconds(100);
}

void Icsp::Core18Write(uint32_t value) {
  SendCommandData(15, value);
  ProgramPulseCommand(0);
  SendBits(16, 0);
}

void Icsp::StartNvmCycle(uint32_t control) {
  SendInstructions({control, 0x883B0A, 0x200558, 0x883B38, 0x200AA9, 0x883B39, 0xA8E761});
}

void Icsp::NonVolatileWrite(uint32_t control) {
  StartNvmCycle(control);
  SendInstructions({0, 0});
  DelayMicroseconds(Region().ProgTime);
  SendInstructions({0, 0, 0xA9E761, 0, 0});
}

bool Icsp::ProgramChipWord(int32_t index, int32_t value) {
  const RegionRecord& region = Region();
  MoveToAddress(static_cast<int64_t>(index) + region.Start);
  const RegionType type = region.Type;
  if (static_cast<int>(type) > static_cast<int>(RegionType::CALIB)) return false;
  if (type == RegionType::DATA) return ProgramDataWord(index, value);
  if (type == RegionType::CONFIG) return ProgramConfigWord(index, value);
  return ProgramMemoryWord(index, value);
}

bool Icsp::ProgramDataWord(int32_t index, int32_t value) {
  const RegionRecord& region = Region();
  const int algorithm = region.Algorithm;
  const auto v = static_cast<uint32_t>(value);
  switch (CoreType()) {
    case 24:
    case 30:
    case 33:
      SendInstructions({0x200000 | ((v & 0xFFFF) << 4), 0xBB0B00, 0, 0});
      NonVolatileWrite(algorithm == 26 ? 0x24004A : 0x24005A);
      break;
    case 18: {
      const bool k90 = algorithm == 17;
      SendInstructions({0x0E00 | (v & 0xFF), k90 ? 0x6E61u : 0x6EA8u, k90 ? 0x847Fu : 0x84A6u});
      if (algorithm == 3 || algorithm == 4) SendInstructions({0x0E55, 0x6EA7, 0x0EAA, 0x6EA7});
      SendInstructions({k90 ? 0x827Fu : 0x82A6u, 0, 0});
      DelayMicroseconds(region.ProgTime);
      SendInstruction(k90 ? 0x947F : 0x94A6);
      break;
    }
    case 12:
    case 14:
    case 15:
    case 17:
      SendCommandData(algorithm == 10 || algorithm == 15 ? 2 : 3, v);
      SendCommand(algorithm == 8 ? 24 : 8);
      DelayMicroseconds(region.ProgTime);
      if (algorithm == 8) SendCommand(23);
      if (algorithm == 10 || algorithm == 15) SendCommand(14);
      if (In(algorithm, {9, 10, 15})) DelayMicroseconds(100);
      break;
    default:
      return false;
  }
  return ReadBack(index) == value;
}

bool Icsp::ProgramConfigWord(int32_t index, int32_t value) {
  const RegionRecord& region = Region();
  const int algorithm = region.Algorithm;
  const auto v = static_cast<uint32_t>(value);
  const int cycles = (region.ProgMult + 1) * region.ProgCount;
  const int32_t mask = ctx_.selected.device.ConfigWordAt(index).ConfigMask;
  auto agrees = [&](int32_t read) { return ((read ^ value) & mask) == 0; };
  switch (CoreType()) {
    case 12:
    case 14:
    case 15:
      SendCommandData(2, v);
      for (int i = 0; i < cycles; ++i) ProgramCycle();
      return agrees(ReadBack(index));
    case 17:
      // Each configuration bit has its own address; only the zeros are programmed.
      for (int bit = 0; bit < 16; ++bit) {
        if (((v >> bit) & 1) == 0) {
          SendCommandData(2, 0);
          for (int i = 0; i < cycles; ++i) {
            SendCommand(8);
            DelayMicroseconds(region.ProgTime);
            SendCommand(14);
          }
        }
        SendCommand(6);
      }
      return agrees(ReadBack(index));
    case 18: {
      if (algorithm == 13) {
        Core18Write(v);
        return agrees(ReadBack(index));
      }
      if (algorithm == 0) {
        SendCommandData(12, v);
        for (int i = 0; i < cycles; ++i) {
          ProgramPulseCommand(12);
          SendBits(16, v);
        }
        return agrees(ReadCore18Pair());
      }
      Core18Write(v);  // the even byte
      SendCommand(8);
      const uint32_t first = ReceiveBits(16);
      SendInstructions({0x0E00 | ((2 * (static_cast<uint32_t>(index) & 0x7F) + 1) & 0xFF), 0x6EF6});
      Core18Write(v);  // the odd byte
      SendInstructions({0, 0, 0, 0});
      SendCommand(9);
      const uint32_t second = ReceiveBits(16);
      return agrees(static_cast<int32_t>((first >> 8) + (second & 0xFF00)));
    }
    case 24:
    case 33:
      SendInstructions({0x200000 | ((v & 0xFFFF) << 4), 0xBB0B00, 0, 0});
      StartNvmCycle(algorithm == 26 ? 0x24004A : algorithm == 24 ? 0x24003A : 0x24000A);
      SendInstructions({0, 0, 0, 0});
      DelayMicroseconds(region.ProgTime);
      SendInstructions({0x040200, 0});
      return agrees(ReadBack(index));
    case 30:
      SendInstructions({0x200000 | ((v & 0xFFFF) << 4), 0xBB0B00, 0, 0});
      NonVolatileWrite(0x24008A);
      return agrees(ReadBack(index));
    default:
      return false;
  }
}

bool Icsp::ProgramMemoryWord(int32_t index, int32_t value) {
  const RegionRecord& region = Region();
  const int algorithm = region.Algorithm;
  const auto v = static_cast<uint32_t>(value);
  const uint32_t low = 0x200000 | ((v & 0xFFFF) << 4);
  const uint32_t high = 0x200000 | ((v & 0xFF0000) >> 12);
  switch (CoreType()) {
    case 24:
    case 33: {
      if (region.Type != RegionType::UID) SendInstructions({high, 0xBB8B00, 0, 0});
      const uint32_t control = algorithm == 26                  ? 0x24004A
                               : region.Type == RegionType::UID ? 0x24000A
                                                                : 0x24001A;
      SendInstructions({low, 0xBB0B00, 0, 0});
      StartNvmCycle(control);
      SendInstructions({0, 0, 0, 0});
      DelayMicroseconds(region.ProgTime);
      SendInstructions({0x040200, 0});
      return ReadBack(index) == value;
    }
    case 30:
      SendInstructions({high, 0xBB8B00, 0, 0, low, 0xBB0B00, 0, 0});
      NonVolatileWrite(0x24001A);
      return ReadBack(index) == value;
    case 18: {
      if (algorithm != 0) {
        Core18Write(v);
        return ReadBack(index) == value;
      }
      // One-time-programmable parts: pulse until the word reads back, then overprogram.
      int tries = 0;
      for (;;) {
        if (++tries > region.ProgCount) return false;
        SendCommandData(12, v);
        ProgramPulseCommand(9);
        const uint32_t first = ReceiveBits(16);
        SendCommand(10);
        const uint32_t second = ReceiveBits(16);
        if (static_cast<int32_t>((first >> 8) + (second & 0xFF00)) == value) break;
      }
      if (region.ProgMult == 0) return true;
      SendCommandData(12, v);
      for (int i = 0; i < tries * region.ProgMult; ++i) {
        ProgramPulseCommand(12);
        SendBits(16, v);
      }
      return ReadCore18Pair() == value;
    }
    case 12:
    case 14:
    case 15:
    case 17: {
      int tries = 0;
      for (;;) {
        if (++tries > region.ProgCount) return false;
        SendCommandData(2, v);
        ProgramCycle();
        if (ReadBack(index) == value) break;
      }
      if (region.ProgMult == 0) return true;
      for (int i = 0; i < tries * region.ProgMult; ++i) {
        SendCommandData(2, v);
        SendCommand(8);
        DelayMicroseconds(region.ProgTime);
        SendCommand(14);
      }
      return ReadBack(index) == value;
    }
    default:
      return false;
  }
}

bool Icsp::ProgramChipBlock(int32_t start) {
  const RegionRecord& region = Region();
  const int32_t blockSize = std::max<int32_t>(1, region.BlockSize);
  // The block covers the target's write block: a region that starts `lead` words into one is
  // written in blocks that begin `lead` words before `start`. Only the block's words inside the
  // region [from, to) are written and read back.
  const int32_t lead = region.Start % blockSize;
  const int32_t first = start - lead;
  const int32_t from = std::max(first, 0);
  const int32_t to = std::min(first + blockSize, region.Size);
  auto imageWord = [&](int32_t i) {
    return ctx_.selected.image.ReadWord(RegionWordAddress(region, i));
  };
  bool empty = true;
  for (int32_t i = from; i < to && empty; ++i) empty = imageWord(i) == NoData;
  if (empty) return true;
  if (ctx_.options.ProgramFast && blockSize == 1) {
    if (ReadChipWord(start) == imageWord(start)) return true;
  }
  // A block reaching past the region shares its row with other memory: the flash configuration
  // words at the end of a J part's or PIC24FJ's program memory, which that memory's own region
  // writes. Their latches get all ones, which programs no cell, so the row write leaves them as
  // they are whatever the latches held before; and they are loaded before the region's last
  // word, whose write starts the row's programming. Cores that reach their latches only in
  // address order (12, 14, 15, 17) can load only the leading ones.
  const bool latchesByAddress = CoreType() == 18 || CoreType() >= 24;
  for (int32_t i = first; i < first + blockSize; ++i) {
    if (i < from || (i >= to && latchesByAddress)) LoadChipWord(i, region.Mask);
  }
  for (int32_t i = from; i < to; ++i) {
    int32_t value = imageWord(i);
    if (value == NoData) value = region.Mask;
    if (region.Type == RegionType::CONFIG) {
      const ConfigWord& word = ctx_.selected.device.ConfigWordAt(i);
      value = (word.ConfigBase & ~word.ConfigMask) | (value & word.ConfigMask);
    }
    if (i == to - 1) return ProgramChipWord(i, value);
    LoadChipWord(i, value);
  }
  return true;
}

}  // namespace korvia
