// The programmer simulator's protocol engine: bytes in, bytes out, no I/O of its own. It speaks
// the programmer command protocol and, after 'l' or when it is set up as one, the boot-loader
// protocol, against the simulated chips it is given. The pty front end (sim/main.cpp) feeds it;
// tests feed it directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/protocol/programmer_protocol.h"
#include "sim/sim_chip.h"
#include "sim/sim_erase.h"

namespace korvia::sim {

// The wire facts are the program's own, so both ends of the line read them from one place:
// programmer types, and the addresses of the blocks inside the programmer.
using korvia::kSerialProgrammer;
using korvia::kUsbProgrammer;
inline constexpr int kUsbLoader = korvia::kUsbBootLoader;
inline constexpr int32_t kIdentificationBlock = korvia::kIdentificationAddress;
inline constexpr int32_t kSetupBlock = korvia::kSetupAddress;
inline constexpr int32_t kVoltageBlock = korvia::kVoltageAddress;
inline constexpr int kSetupSize = korvia::kSetupBlockSize;

// Setup block fields the simulator acts on.
inline constexpr int kSetupPowerUp = 6;
inline constexpr int kSetupCoreType = 7;
inline constexpr int kSetupRegionType = 8;
inline constexpr int kSetupAlgorithm = 9;
inline constexpr int kSetupOptions = 13;
inline constexpr uint8_t kIdlePowerUp = 0x80;
inline constexpr uint8_t kOptionProgramFast = 0x01;
inline constexpr uint8_t kOptionLowVoltageErase = 0x02;

struct SimSettings {
  // 240 serial programmer, 241 USB programmer; any type outside 240-242 makes the simulator a
  // boot loader of that type from the start.
  int programmerType = kSerialProgrammer;
  int firmwareVersion = 0x58;
  int32_t loaderStart = 0;         // reported by a boot loader's identification
  std::array<uint8_t, 3> volts{};  // voltage block: Vpp, Vdd, Vdd
  std::string badAck;              // command letters acknowledged with 1 instead of 0
};

struct SimStats {
  uint64_t received = 0;
  uint64_t sent = 0;
  uint64_t ignored = 0;  // bytes that began no command
  std::map<char, uint64_t> commands;
};

// The voltage block a programmer would measure for a device's nominal voltages.
std::array<uint8_t, 3> NominalVolts(const DeviceRecord& device);

class ProgrammerSimulator {
 public:
  // `firmware` is the programmer's own microcontroller, which 'l' hands over to the boot loader;
  // without one 'l' is refused.
  ProgrammerSimulator(SimChip& target, SimSettings settings, SimChip* firmware = nullptr);

  // Takes received bytes and appends what the programmer sends back to `reply`.
  void Receive(uint8_t byte, std::vector<uint8_t>& reply);
  void Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& reply);

  bool InLoader() const { return inLoader_; }
  int LoaderType() const { return loaderType_; }
  bool TargetPowered() const { return powered_; }
  int64_t AddressPointer() const { return pointer_; }
  const std::array<uint8_t, kSetupSize>& Setup() const { return setup_; }
  const SimStats& Stats() const { return stats_; }
  // The chip commands act on now: the target, or the programmer's own in its loader.
  SimChip& ActiveChip() { return inLoader_ && fromProgrammer_ ? *firmware_ : target_; }

 private:
  // Bytes the pending command needs in all; 0 while that is not known yet.
  std::size_t CommandLength() const;
  void Execute(std::vector<uint8_t>& reply);
  void ExecuteProgrammer(std::vector<uint8_t>& reply);
  void ExecuteLoader(std::vector<uint8_t>& reply);
  void Send(uint8_t byte, std::vector<uint8_t>& reply);
  void Acknowledge(char command, bool ok, std::vector<uint8_t>& reply);

  int WordBytes() const;
  uint8_t ProgrammerBlockByte(int64_t address) const;
  void Read(int count, std::vector<uint8_t>& reply);
  bool Write(std::span<const uint8_t> data);
  uint8_t BlankCheck(int count);
  bool Erase();
  // The chip word a programmer address names within the setup's region.
  ChipRegion* Locate(int64_t address, int32_t& index);

  void LoaderRead(int count, std::vector<uint8_t>& reply);
  bool LoaderWrite(std::span<const uint8_t> data);
  bool LoaderErase();
  bool LoaderProtected(int64_t address);
  int32_t ProtectedBase();
  // The USB loader keeps its user-code status at user ID word 7, also where the chip's user ID
  // region is shorter.
  bool IsUsbLoaderStatus(int64_t address);

  SimChip& target_;
  SimChip* firmware_;
  SimSettings settings_;
  SimStats stats_;
  std::vector<uint8_t> pending_;
  int64_t pointer_ = 0;
  std::array<uint8_t, kSetupSize> setup_{};
  bool setupValid_ = false;
  bool powered_ = false;

  bool inLoader_ = false;
  bool fromProgrammer_ = false;  // entered with 'l': 'g' returns to the programmer firmware
  int loaderType_ = 0;
  std::array<uint32_t, 16> protectedBlock_{};  // reset vector and status word of a loader
  uint32_t usbLoaderStatus_ = 0xFFFF;
};

}  // namespace korvia::sim
