// The parallel-port programmer's operations: program, verify, read, blank check and erase over
// the selected regions, the device-ID checks, and the power steps around every command. The
// program drives the target itself, bit by bit, through Icsp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "engine/parallel/icsp.h"
#include "engine/region_walk.h"

namespace korvia {

struct AppContext;
struct RegionRecord;
enum class RegionType : int32_t;

class ParallelEngine : public Engine {
 public:
  ParallelEngine(AppContext& ctx, ParallelLines& lines, IcspClock& clock);

  bool BeginCommand() override;
  bool EndCommand() override;
  bool ProgramDevice() override;
  bool VerifyDevice() override;
  bool ReadDevice() override;
  bool BlankCheckDevice(bool showMessages) override;
  // Expects the caller to have found an electrically erasable CODE region (EngineEntry does).
  bool EraseDevice(bool showMessages) override;
  bool RunTarget() override { return true; }
  bool ShowTargetInfo() override;
  int ReadTargetDeviceID() override;

  bool CheckTargetDeviceID();
  void PowerDown();
  void CancelOperation();
  bool EraseByAlgorithm();

  Icsp& Primitives() { return icsp_; }

 private:
  bool RunRegions(Walk walk, bool showMessages);
  bool ProgramRegion();
  bool VerifyRegion();
  bool ReadRegion();
  bool BlankCheckRegion(bool showMessages);
  // Progress after a step and the Cancel check; false (after CancelOperation) on Cancel.
  bool Step(int64_t index, int32_t size, int offset = 1);
  void Progress(int64_t percent);
  // Reads word 0 of the DID region; false without one.
  bool ReadIdWord(int32_t& id);
  const RegionRecord& Region() const;

  // Erase building blocks (erase_algorithms.cpp).
  bool Has(RegionType type);
  void Pick(RegionType type);
  bool Picked();
  void EraseCaption();
  void WaitErase();
  void WaitProgram();
  bool RowLoop(int64_t step, const std::function<void(int64_t)>& row);
  bool BlankData();
  bool RestoreConfiguration();
  void Bulk18(uint32_t code);
  void Bulk18At(uint32_t code);
  void Row18();
  void Row18W();
  void Row18J();
  void Keyed18(uint32_t a, uint32_t b);
  void ChipCycle();
  void CalibrationBackup(int progress);
  void Page30(int64_t x, uint32_t control);
  bool RestoreFailed(const char* message);
  bool LowVoltageRows18(void (ParallelEngine::*row)());
  bool EraseAlgorithm(int algorithm);

  AppContext& ctx_;
  Icsp icsp_;
  int32_t savedCalibration_ = 0;
  int32_t savedWord_ = 0;
};

}  // namespace korvia
