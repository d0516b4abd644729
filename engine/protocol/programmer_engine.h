// The operations of the serial and USB programmers: program, verify, read, blank check and erase
// over the selected regions, with progress, Cancel and one report of the first failure.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "device/device_record.h"
#include "device/memory_image.h"
#include "engine/engine.h"
#include "engine/protocol/programmer_protocol.h"
#include "engine/region_walk.h"

namespace korvia {

struct AppContext;

// Asks whether to go on after word `index` of the current region read `actual` where the image
// holds `expected`; true for Yes.
bool ContinueAfterVerifyError(AppContext& ctx, int32_t index, int32_t actual, int32_t expected);

// How a verify of the current region ended.
enum class VerifyEnd { Done, Failed, Stopped };

// Verifies the current region in reads of up to kMaxWordsPerRead words, passing over words the
// image leaves empty: `seek(index)` before the first read after such a gap, `read(n, words)` for
// each read; every mismatch goes to the verify question (a configuration word compared under its
// mask). Failed: a seek or read failed, or the answer was No (the caller ends the command);
// Stopped: `step` said stop (it has ended the command itself).
VerifyEnd VerifyRegionInReads(AppContext& ctx, const std::function<bool(int32_t)>& seek,
                              const std::function<bool(int, std::span<int32_t>)>& read,
                              const std::function<bool(int64_t, int32_t)>& step);

class ProgrammerEngine : public Engine {
 public:
  ProgrammerEngine(AppContext& ctx, ProgrammerProtocol& protocol);

  bool BeginCommand() override;
  bool EndCommand() override;
  bool ProgramDevice() override;
  bool VerifyDevice() override;
  bool ReadDevice() override;
  bool BlankCheckDevice(bool showMessages) override;
  bool EraseDevice(bool showMessages) override;
  bool RunTarget() override;
  bool ShowTargetInfo() override;
  int ReadTargetDeviceID() override;

  // The boot-loader engine every operation is handed to while LoaderMode is set.
  void SetLoader(Engine& loader) { loader_ = &loader; }

  bool CheckTargetDeviceID();
  bool EraseByAlgorithm();
  void CancelOperation();

 private:
  bool Open(bool checkId, const std::string& caption);
  bool RunRegions(Walk walk, bool showMessages);
  bool ProgramRegion();
  bool VerifyRegion();
  bool ReadRegion();
  bool BlankCheckRegion(bool showMessages);
  bool NotBlank(int32_t index, int32_t value, bool showMessages);
  // Progress after a step, and the Cancel check; false when the operation was cancelled.
  bool Step(int64_t index, int32_t size, int offset = 1);
  bool Fail();

  // Erase building blocks.
  bool E(RegionType type);
  bool Bulk(RegionType type);
  bool BulkCurrent();
  bool Blocks(RegionType type, bool wordByWord);
  bool Blankfill(RegionType type);
  bool Once(RegionType type);
  bool RestoreConfig(bool withProgress);
  bool Keep(RegionType type, int32_t& value, bool& kept);
  bool PutBack(RegionType type, int32_t value, bool kept, const char* failure);
  bool SendErase();
  void EraseCaption();
  bool LowVoltageBlocks();  // algorithm 4, also the low-voltage form of 9, 16 and 17
  bool EraseAlgorithm(int32_t algorithm);

  const RegionRecord& Region() const;

  AppContext& ctx_;
  ProgrammerProtocol& protocol_;
  bool failedByAlgorithm_ = false;
  Engine* loader_ = nullptr;
};

}  // namespace korvia
