// The boot-loader engine (TLoaderForm): a boot loader in a target, or the one in a programmer
// that takes its firmware updates, programmed directly over the programmer's serial or USB
// transport: two-byte words at the region's image addresses, no setup blocks, the loader's own
// code protected, and a user-code status word that tells the loader valid code is present.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/engine.h"

namespace korvia {

struct AppContext;
struct RegionRecord;
class ProgrammerProtocol;

inline constexpr int kLoaderTopEnd = 0x3000;  // LoaderEnd of every loader but the serial one's
inline constexpr int32_t kUserCodeValid = 0x55;
inline constexpr uint8_t kCmdRun = 'g';

class BootLoader : public Engine {
 public:
  // `wire` carries the bytes: the serial transport that reports a lost target, or USB.
  BootLoader(AppContext& ctx, ProgrammerProtocol& wire);

  bool BeginCommand() override;
  bool EndCommand() override { return true; }
  bool ProgramDevice() override;
  bool VerifyDevice() override;
  bool ReadDevice() override;
  bool BlankCheckDevice(bool showMessages) override;
  bool EraseDevice(bool showMessages = true) override;
  bool RunTarget() override;
  bool ShowTargetInfo() override;
  int ReadTargetDeviceID() override { return LoaderDeviceID; }
  void CancelOperation();

  // The firmware update's first connection only learns which programmer answers: a programmer
  // waiting in its own loader is identified without comparing its chip with the device box,
  // since the update selects that chip itself.
  void SetIdentifyOnly(bool identifyOnly) { identifyOnly_ = identifyOnly; }

  // Primitives; word indices are relative to the current region's Address.
  void InvalidateAddress() { addressCache_ = -1; }
  bool LoaderSetAddress(int32_t address);
  bool ReadLoaderWords(int n, std::span<int32_t> out);
  int32_t ReadLoaderWord(int32_t index);
  bool WriteLoaderWord(int32_t index, int32_t value);
  bool WriteVerifyLoaderWord(int32_t index, int32_t value);
  bool WriteLoaderBlock(int32_t start);
  int32_t ReadUserCodeStatus();
  bool WriteUserCodeStatus(int32_t value);

  int32_t LoaderDeviceID = 0;
  int32_t LoaderStart = 0;
  int32_t LoaderEnd = 0;

 private:
  bool UsbLoader() const;
  bool CheckAck();
  bool SendAddressDirect(int32_t address);
  bool SendEraseRow(int32_t address);
  bool EraseCode();
  bool RewriteResetVector();
  bool RunErase();
  void Open();
  bool Close(bool result);
  bool Step(int64_t index, int32_t size, int offset = 1);
  // The first and the end word a read or blank check walks in the current region.
  void WalkBounds(int32_t& first, int32_t& end) const;
  bool ReadWalk(bool blankCheck, bool showMessages);
  bool VerifyRegion();
  const RegionRecord& Region() const;

  AppContext& ctx_;
  ProgrammerProtocol& wire_;
  int32_t addressCache_ = -1;
  bool identifyOnly_ = false;
};

}  // namespace korvia
