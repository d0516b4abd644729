// A small programmer for the tests of the simulated chip: it loads the simulator port-I/O
// library, opens LPT1 and drives the lines the way the chip maker's programming documents draw
// them (entry, commands and data least significant bit first, data read while the clock is
// high). Written from the documents, not from the program's engine. The chip runs on the
// library's manual clock (KORVIA_SIM_CLOCK=manual): a wait moves it by exactly its length and
// nothing else does, so a hold is as long as the test says however the machine schedules it.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "portio/korvia_portio.h"
#include "tests/support/paths.h"

namespace korvia::testing {

// Data-register lines: bit 0 data, bit 1 clock, bit 2 supply off, bits 4-3 MCLR (01 low,
// 11 at Vdd, 10 at the programming voltage).
inline constexpr uint8_t kMclrLow = 0x08, kMclrVdd = 0x18, kMclrVpp = 0x10, kSupplyOff = 0x04;

class SimPortLibrary {
 public:
  SimPortLibrary() {
    handle_ = dlopen((BinDir() + "/libkorvia-portio-sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    auto lookup = reinterpret_cast<KorviaPortioOrdinalFn>(dlsym(handle_, "korvia_portio_ordinal"));
    openDriver_ = reinterpret_cast<KorviaPortioOpenDriverFn>(lookup(KORVIA_PORTIO_OPEN_DRIVER));
    closeDriver_ = reinterpret_cast<KorviaPortioCloseDriverFn>(lookup(KORVIA_PORTIO_CLOSE_DRIVER));
    openPort_ = reinterpret_cast<KorviaPortioOpenPortFn>(lookup(KORVIA_PORTIO_OPEN_PORT));
    write_ = reinterpret_cast<KorviaPortioWriteRegisterFn>(lookup(KORVIA_PORTIO_WRITE_REGISTER));
    read_ = reinterpret_cast<KorviaPortioReadRegisterFn>(lookup(KORVIA_PORTIO_READ_REGISTER));
    advance_ = reinterpret_cast<void (*)(double)>(dlsym(handle_, "korvia_sim_advance_clock"));
    if (advance_ == nullptr) throw std::runtime_error("no korvia_sim_advance_clock");
  }
  ~SimPortLibrary() {
    Close();
    dlclose(handle_);
  }
  SimPortLibrary(const SimPortLibrary&) = delete;
  SimPortLibrary& operator=(const SimPortLibrary&) = delete;

  // Opens the driver (which reads the KORVIA_SIM_* settings) and LPT1.
  void Open() {
    Close();
    handle = openDriver_();
    open_ = handle != 0 && (openPort_(1, 0) & 0xFF) != 0;
    if (!open_) throw std::runtime_error("the simulated LPT1 did not open");
  }
  // Closes the driver: the chip's state is written back.
  void Close() {
    if (handle != 0) closeDriver_(handle);
    handle = 0;
    open_ = false;
  }

  void Write(uint8_t value) { write_(0, value); }
  // The chip's time passes by `us`, and by nothing else, on the manual clock.
  void Wait(double us) { advance_(us); }
  bool DataIn() {
    uint8_t status = 0xFF;
    read_(1, &status);
    return (status & 0x40) != 0;
  }

 private:
  void* handle_ = nullptr;
  uintptr_t handle = 0;
  bool open_ = false;
  KorviaPortioOpenDriverFn openDriver_ = nullptr;
  KorviaPortioCloseDriverFn closeDriver_ = nullptr;
  KorviaPortioOpenPortFn openPort_ = nullptr;
  KorviaPortioWriteRegisterFn write_ = nullptr;
  KorviaPortioReadRegisterFn read_ = nullptr;
  void (*advance_)(double) = nullptr;
};

class Icsp {
 public:
  explicit Icsp(SimPortLibrary& port) : port_(port) {}

  void Lines(uint8_t mclrAndSupply) {
    base_ = mclrAndSupply;
    port_.Write(base_);
  }

  // Vdd first, then MCLR from 0 V to the programming voltage with clock and data low.
  void EnterHighVoltage() {
    Lines(kMclrLow);
    port_.Wait(100);
    Lines(kMclrVpp);
    port_.Wait(100);
  }
  // Vdd on, a short MCLR pulse, the key most significant bit first with MCLR low, then MCLR up.
  void EnterWithKey(uint32_t key, int extraClocks = 0) {
    Lines(kMclrLow);
    port_.Wait(100);
    Lines(kMclrVdd);
    port_.Wait(1);
    Lines(kMclrLow);
    port_.Wait(1000);
    for (int bit = 31; bit >= 0; --bit) Clock((key >> bit) & 1);
    Lines(kMclrVdd);
    port_.Wait(1000);
    for (int i = 0; i < extraClocks; ++i) Clock(false);
  }
  void Exit() {
    Lines(kMclrLow);
    port_.Wait(10);
    Lines(kMclrLow | kSupplyOff);
  }

  void Clock(bool bit) {
    const uint8_t data = bit ? 1 : 0;
    port_.Write(base_ | data);
    port_.Write(base_ | data | 2);
    port_.Write(base_ | data);
  }
  // Clock high with the data line released, read, clock low.
  bool ClockIn() {
    port_.Write(base_ | 3);
    const bool bit = port_.DataIn();
    port_.Write(base_ | 1);
    return bit;
  }
  void Send(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) Clock((value >> i) & 1);
  }
  uint32_t Receive(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i) value |= static_cast<uint32_t>(ClockIn()) << i;
    return value;
  }

  // Mid-range: 6-bit commands; data words framed by a start and a stop bit.
  void Command(int command) { Send(static_cast<uint32_t>(command), 6); }
  void Load(int command, uint32_t data) {
    Command(command);
    Send((data & 0x3FFF) << 1, 16);
  }
  uint32_t Read(int command) {
    Command(command);
    return (Receive(16) >> 1) & 0x3FFF;
  }

  // PIC18: 4-bit commands with a 16-bit operand.
  void Instruction(uint16_t op) {
    Send(0, 4);
    Send(op, 16);
  }
  void Table(int command, uint16_t operand) {
    Send(static_cast<uint32_t>(command), 4);
    Send(operand, 16);
  }
  uint8_t TableRead(int command) {
    Send(static_cast<uint32_t>(command), 4);
    Send(0, 8);
    return static_cast<uint8_t>(Receive(8));
  }
  void TablePointer(uint32_t address) {
    Instruction(static_cast<uint16_t>(0x0E00 | ((address >> 16) & 0xFF)));
    Instruction(0x6EF8);
    Instruction(static_cast<uint16_t>(0x0E00 | ((address >> 8) & 0xFF)));
    Instruction(0x6EF7);
    Instruction(static_cast<uint16_t>(0x0E00 | (address & 0xFF)));
    Instruction(0x6EF6);
  }
  // A NOP whose fourth clock is held high for `pulseUs` (P9), then low for `dischargeUs` (P10).
  void HeldNop(double pulseUs, double dischargeUs) {
    Send(0, 3);
    port_.Write(base_);
    port_.Write(base_ | 2);
    port_.Wait(pulseUs);
    port_.Write(base_);
    port_.Wait(dischargeUs);
    Send(0, 16);
  }
  // A NOP after whose fourth clock the data line stays low for `holdUs` (P11).
  void ErasingNop(double holdUs) {
    Send(0, 4);
    port_.Wait(holdUs);
    Send(0, 16);
  }

  // dsPIC: SIX with a 24-bit instruction, REGOUT shifting out VISI after 8 idle clocks.
  void Six(uint32_t op) {
    Send(0, 4);
    Send(op, 24);
  }
  uint16_t RegOut() {
    Send(1, 4);
    Send(0, 8);
    return static_cast<uint16_t>(Receive(16));
  }

 private:
  SimPortLibrary& port_;
  uint8_t base_ = kMclrLow | kSupplyOff;
};

}  // namespace korvia::testing
