// The command layer of the serial and USB programmers: identification, the address pointer,
// setup blocks and word reads and writes, over whichever transport the port value selects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/protocol/programmer_transport.h"

namespace korvia {

struct AppContext;
struct RegionRecord;

// Programmer types as the identification block reports them.
inline constexpr int kSerialProgrammer = 240;
inline constexpr int kUsbProgrammer = 241;
inline constexpr int kR7Programmer = 242;
inline constexpr int kUsbBootLoader = 239;

// Addresses above the device space that name blocks inside the programmer.
inline constexpr int32_t kIdentificationAddress = 0xFF0000;
inline constexpr int32_t kSetupAddress = 0xFF0100;
inline constexpr int32_t kVoltageAddress = 0xFFFF00;

inline constexpr int kSetupBlockSize = 16;
inline constexpr int kMaxWordsPerRead = 16;

// Command letters.
inline constexpr uint8_t kCmdAddress = 'a';
inline constexpr uint8_t kCmdRead = 'r';
inline constexpr uint8_t kCmdWrite = 'w';
inline constexpr uint8_t kCmdBlankCheck = 'b';
inline constexpr uint8_t kCmdErase = 'e';
inline constexpr uint8_t kCmdStart = 'p';
inline constexpr uint8_t kCmdEnd = 'x';
inline constexpr uint8_t kCmdEnterLoader = 'l';
inline constexpr uint8_t kCmdAttention = '*';
inline constexpr uint8_t kAttentionReply = 'n';
inline constexpr uint8_t kLineFeed = 0x0A;

// The 16-byte setup block for the current region. `idle` adds 0x80 to the power-up byte.
std::array<uint8_t, kSetupBlockSize> BuildSetupBlock(AppContext& ctx, int32_t mask, bool idle);

class ProgrammerProtocol {
 public:
  // `serial` serves port values 8-63, `usb` (may be null while no USB link exists) 64 and above.
  ProgrammerProtocol(AppContext& ctx, ProgrammerTransport& serial, ProgrammerTransport* usb);

  bool SendBytes(std::span<const uint8_t> bytes);
  int ReceiveByte();
  bool ReceiveBytes(std::span<uint8_t> bytes);
  bool CheckAck();

  void InvalidateAddress() { addressCache_ = -1; }
  bool SetAddress(int32_t address);
  bool SendSetup(int32_t mask);
  bool SendIdleSetup();
  bool ReadTargetWords(int n, std::span<int32_t> out);
  int32_t ReadTargetWord(int32_t index);
  bool WriteTargetWord(int32_t index, int32_t value);
  bool WriteTargetBlock(int32_t start, int32_t count);
  bool SendEnd();
  bool EnterLoader();
  int32_t ReadVoltages();
  bool IdentifyProgrammer();
  bool ConnectProgrammer();
  // The boot-loader engine's connection, run by ConnectProgrammer when a loader answered.
  void SetLoaderConnect(std::function<bool()> connect) { loaderConnect_ = std::move(connect); }

  // The attention handshake on a serial port, or the link check and flush on USB ("Unable to
  // communicate.  Check USB cable." when the link is gone).
  bool Attention();

  // Sends a command letter followed by a line feed ('e', 'p', 'l') and checks its acknowledge.
  bool SendCommandLine(uint8_t command);
  // Sends 'b' for n words and returns the reply: 0 all blank, k > 0 word k-1 is not, -1 failure.
  int BlankCheckWords(int n);

  // Bytes per word on the wire: 2, or 3 for the 24-bit cores.
  int WordBytes() const;
  const RegionRecord& Region() const;

 private:
  ProgrammerTransport* Transport();
  bool SendAddressCommand(int32_t address);
  bool SendSetupBlock(int32_t mask, bool idle);

  AppContext& ctx_;
  ProgrammerTransport& serial_;
  ProgrammerTransport* usb_;
  int32_t addressCache_ = -1;
  std::function<bool()> loaderConnect_;
};

}  // namespace korvia
