// The erase methods of the parallel-port engine, chosen by the CODE region's Algorithm. Within
// one, the Erase selections of the Options menu decide what is erased; calibration words that
// an erase would destroy are read first and written back, and a failed write-back is reported.
#include <algorithm>
#include <array>
#include <utility>

#include "app/app_context.h"
#include "app/messages.h"
#include "engine/parallel/parallel_engine.h"
#include "engine/region_walk.h"

namespace korvia {
namespace {

using T = RegionType;

// The PIC18 configuration-space registers that take the bulk-erase codes.
constexpr int64_t kEraseControlLow = 0x3C0004;
constexpr int64_t kEraseControlHigh = 0x3C0005;
constexpr int64_t kEraseControlWord = kEraseControlLow / 2;
constexpr std::array<uint32_t, 9> kCodeBlockErases{0x81,   0x180,  0x280,  0x480, 0x880,
                                                   0x1080, 0x2080, 0x4080, 0x8080};

}  // namespace

bool ParallelEngine::Has(RegionType type) {
  return FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type) && Picked();
}

void ParallelEngine::Pick(RegionType type) {
  FindRegion(ctx_.selected.device, ctx_.selected.CurrentRegion, type);
}

bool ParallelEngine::Picked() {
  return IsRegionSelected(ctx_.selected.device, ctx_.selected.CurrentRegion, ctx_.options,
                          RegionOp::Erase);
}

void ParallelEngine::EraseCaption() {
  ctx_.host.SetProgressCaption(RegionCaption(ctx_, "Erasing"));
}

void ParallelEngine::WaitErase() {
  icsp_.DelayMicroseconds(Region().EraseTime);
}

void ParallelEngine::WaitProgram() {
  icsp_.DelayMicroseconds(Region().ProgTime);
}

bool ParallelEngine::RowLoop(int64_t step, const std::function<void(int64_t)>& row) {
  const int32_t size = Region().Size;
  if (step <= 0) step = 1;
  for (int64_t x = 0; x < size; x += step) {
    row(x);
    Progress(x * 100 / size);
    ctx_.host.ProcessMessages();
    if (ctx_.cancel) {
      CancelOperation();
      return false;
    }
  }
  return true;
}

bool ParallelEngine::BlankData() {
  icsp_.BeginRegion();
  const int32_t mask = Region().Mask;
  return RowLoop(1, [&](int64_t i) { icsp_.ProgramChipWord(static_cast<int32_t>(i), mask); });
}

bool ParallelEngine::RestoreConfiguration() {
  icsp_.BeginRegion();
  for (int32_t i = 0; i < Region().Size; ++i) {
    icsp_.ProgramChipWord(i, ctx_.selected.device.ConfigWordAt(i).ConfigBase);
  }
  return true;
}

void ParallelEngine::Bulk18(uint32_t code) {
  icsp_.SendCommandData(12, code);
  icsp_.SendInstruction(0);
  icsp_.SendCommand(0);
  WaitErase();  // data held low while the erase runs
  icsp_.SendBits(16, 0);
}

// The older PIC18 families (algorithms 3 and 4) take one erase byte at 3C0004h. The later ones
// take a 16-bit code as two bytes, the high one at 3C0005h, each written on its own.
void ParallelEngine::Bulk18At(uint32_t code) {
  const int algorithm = Region().Algorithm;
  if (algorithm == 3 || algorithm == 4) {
    icsp_.SetTablePointer(kEraseControlWord);
    Bulk18(code);
    return;
  }
  const uint32_t high = (code >> 8) & 0xFF;
  const uint32_t low = code & 0xFF;
  icsp_.SetTableBytePointer(kEraseControlHigh);
  icsp_.SendCommandData(12, high | high << 8);
  icsp_.SetTableBytePointer(kEraseControlLow);
  Bulk18(low | low << 8);
}

void ParallelEngine::Row18() {
  icsp_.SendInstruction(0x88A6);  // BSF EECON1, FREE
  icsp_.SendCommandData(15, 0xFFFF);
  icsp_.ProgramPulseCommand(0);
  icsp_.SendBits(16, 0);
}

// The erase starts with the write bit and runs during the held clock of the very next NOP.
void ParallelEngine::Row18W() {
  icsp_.SendInstructions({0x88A6, 0x82A6});
  icsp_.ProgramPulseCommand(0);
  icsp_.SendBits(16, 0);
}

void ParallelEngine::Row18J() {
  icsp_.SendInstructions({0x887F, 0x827F});
  icsp_.ProgramPulseCommand(0);
  icsp_.SendBits(16, 0);
}

void ParallelEngine::Keyed18(uint32_t a, uint32_t b) {
  icsp_.SetTablePointer(kEraseControlWord);
  icsp_.SendCommandData(12, a);
  icsp_.SendInstructions({0x0E05, 0x6EF6});
  icsp_.SendCommandData(12, b);
  icsp_.SendInstructions({0x0E06, 0x6EF6});
  Bulk18(0x8080);
}

void ParallelEngine::ChipCycle() {
  icsp_.SendCommand(1);
  icsp_.SendCommand(7);
  icsp_.SendCommand(8);
  WaitErase();
  icsp_.SendCommand(1);
  icsp_.SendCommand(7);
}

void ParallelEngine::CalibrationBackup(int progress) {
  Pick(T::CALIB);
  if (Picked()) return;
  icsp_.BeginRegion();
  savedCalibration_ = icsp_.ReadChipWord(0);
  if (progress >= 0) Progress(progress);
}

void ParallelEngine::Page30(int64_t x, uint32_t control) {
  const int64_t address = (Region().Start + x) * 2;
  icsp_.SendInstructions({0x200000 | static_cast<uint32_t>((address & 0xFF0000) >> 12), 0x883B20,
                          0x200006 | static_cast<uint32_t>((address & 0xFFFF) << 4), 0x883B16});
  icsp_.StartNvmCycle(control);
  icsp_.SendInstructions({0, 0, 0, 0});
  WaitErase();
  icsp_.SendInstructions({0xA9E761, 0, 0, 0, 0});
}

bool ParallelEngine::RestoreFailed(const char* message) {
  EndCommand();
  ctx_.host.CloseProgressWindow();
  ShowError(ctx_, message);
  return false;
}

// Low-voltage erase of the PIC18 families: code rows, data words, the user-ID row, then the
// configuration written back to its defaults.
bool ParallelEngine::LowVoltageRows18(void (ParallelEngine::*row)()) {
  if (Has(T::CODE)) {
    EraseCaption();
    icsp_.BeginRegion();
    if (!RowLoop(ctx_.selected.device.Regions[static_cast<std::size_t>(ctx_.selected.CurrentRegion)]
                     .EraseBlockSize,
                 [&](int64_t x) {
                   icsp_.SetTablePointer(x);
                   (this->*row)();
                 })) {
      return false;
    }
  }
  if (Has(T::DATA)) {
    EraseCaption();
    if (!BlankData()) return false;
  }
  if (Has(T::UID)) {
    EraseCaption();
    icsp_.BeginRegion();
    icsp_.SetTablePointer(Region().Address);
    (this->*row)();
  }
  if (Has(T::CONFIG)) {
    EraseCaption();
    RestoreConfiguration();
  }
  return true;
}

bool ParallelEngine::EraseByAlgorithm() {
  int code = 0;
  if (FindRegion(ctx_.selected.device, code, T::CODE)) {
    return EraseAlgorithm(ctx_.selected.device.Regions[static_cast<std::size_t>(code)].Algorithm);
  }
  return EraseAlgorithm(-1);
}

bool ParallelEngine::EraseAlgorithm(int algorithm) {
  const bool lowVoltage = ctx_.options.LowVoltageErase;
  auto rows = [&](const std::function<void(int64_t)>& row) {
    return RowLoop(Region().EraseBlockSize, row);
  };
  auto offsetOf = [&](int64_t x) { return x + Region().Start; };
  // Picks the region for a bulk erase in the order the mid-range algorithms use: with the user
  // ID selected the configuration space, else with the configuration selected the code region,
  // else the code region if it is selected. False when nothing is to be erased.
  auto pickBulkRegion = [&]() {
    Pick(T::UID);
    if (Picked()) {
      Pick(T::CONFIG);
      return true;
    }
    Pick(T::CONFIG);
    if (Picked()) {
      Pick(T::CODE);
      return true;
    }
    Pick(T::CODE);
    return Picked();
  };

  switch (algorithm) {
    case 1:
    case 7: {
      Pick(T::CONFIG);
      bool configSpace = Picked();
      if (!configSpace) {
        Pick(T::UID);
        configSpace = Picked();
      }
      if (configSpace) {
        icsp_.BeginRegion();
        icsp_.MoveToAddress(7);
        ChipCycle();
      } else {
        Pick(T::CODE);
        if (Picked()) {
          icsp_.BeginRegion();
          icsp_.SendCommandData(2, 0x3FFF);
          if (algorithm == 1) {
            ChipCycle();
          } else {
            icsp_.SendCommand(9);
            icsp_.SendCommand(8);
            WaitErase();
          }
        }
      }
      if (Has(T::DATA)) {
        icsp_.BeginRegion();
        icsp_.SendCommandData(3, 0x3FFF);
        if (algorithm == 1) {
          ChipCycle();
        } else {
          icsp_.SendCommand(11);
          icsp_.SendCommand(8);
          WaitErase();
        }
      }
      return true;
    }

    case 2:
      Pick(T::UID);
      if (Picked()) {
        icsp_.BeginRegion();
        if (icsp_.CoreType() == 12) icsp_.MoveToAddress(Region().Start);
      } else {
        Pick(T::CONFIG);
        if (!Picked()) {
          Pick(T::CODE);
          if (!Picked()) return true;
        }
        icsp_.BeginRegion();
      }
      icsp_.SendCommand(9);
      WaitErase();
      return true;

    case 3:
    case 11:
    case 16:
    case 17: {
      if (lowVoltage) {
        if (algorithm == 3) return LowVoltageRows18(&ParallelEngine::Row18);
        if (algorithm == 17) return LowVoltageRows18(&ParallelEngine::Row18J);
        return LowVoltageRows18(&ParallelEngine::Row18W);
      }
      if (algorithm == 3) {
        Pick(T::CONFIG);
        if (Picked()) {
          icsp_.BeginRegion();
          icsp_.SetTablePointer(0x1E0003);
          icsp_.SendCommandData(12, 0x40);
          Bulk18At(0x80);
          return RestoreConfiguration();
        }
        Pick(T::UID);
        if (Picked()) {
          icsp_.BeginRegion();
          icsp_.SetTablePointer(0x1E0003);
          icsp_.SendCommandData(12, 0x40);
          Bulk18At(0x80);
          return true;
        }
        if (Has(T::CODE)) {
          EraseCaption();
          icsp_.BeginRegion();
          icsp_.SendInstruction(0x8CA6);
          Bulk18At(0x83);
          for (uint32_t v = 0x88; v <= 0x8F; ++v) {
            Bulk18(v);
            Progress((static_cast<int64_t>(v) * 100 - 13600) / 8);
            ctx_.host.ProcessMessages();
            if (ctx_.cancel) {
              CancelOperation();
              return false;
            }
          }
        }
        if (Has(T::DATA)) {
          EraseCaption();
          Pick(T::CODE);
          icsp_.BeginRegion();
          icsp_.SendInstruction(0x8CA6);
          Bulk18At(0x81);
        }
        return true;
      }
      if (algorithm == 17) {
        if (Has(T::CODE)) {
          EraseCaption();
          icsp_.BeginRegion();
          icsp_.SetTablePointer(kEraseControlWord);
          icsp_.SendCommandData(12, 0x505);
          for (uint32_t i = 0; i < 3; ++i) {
            icsp_.SendInstructions({0x0E05, 0x6EF6});
            icsp_.SendCommandData(12, i * 0x101);
            icsp_.SendInstructions({0x0E06, 0x6EF6});
            Bulk18(0x8080);
            icsp_.SetTablePointer(kEraseControlWord);
            icsp_.SendCommandData(12, 0x404);
          }
          icsp_.SendInstructions({0x0E05, 0x6EF6});
          icsp_.SendCommandData(12, 0x404);
          icsp_.SendInstructions({0x0E06, 0x6EF6});
          Bulk18(0x8080);
          for (uint32_t b : {0x808u, 0x1010u, 0x2020u, 0x4040u, 0x8080u}) Keyed18(0x404, b);
        }
        if (Has(T::DATA)) {
          EraseCaption();
          Pick(T::CODE);
          icsp_.BeginRegion();
          Keyed18(0x404, 0);
        }
        Pick(T::CONFIG);
        if (Picked()) {
          icsp_.BeginRegion();
          Keyed18(0x202, 0);
          RestoreConfiguration();
        }
        return true;
      }
      // 11 and 16: the enhanced-flash families.
      Pick(T::CONFIG);
      if (Picked()) {
        icsp_.BeginRegion();
        Bulk18At(0xFF87);
        RestoreConfiguration();
      } else if (Pick(T::UID), algorithm == 11 && Picked()) {
        icsp_.BeginRegion();
        Bulk18At(0xFF87);
      } else {
        if (Has(T::CODE)) {
          EraseCaption();
          icsp_.BeginRegion();
          for (uint32_t code : kCodeBlockErases) Bulk18At(code);
        }
        if (Has(T::DATA)) {
          EraseCaption();
          Pick(T::CODE);
          icsp_.BeginRegion();
          Bulk18At(0x84);
        }
      }
      if (algorithm == 16 && Has(T::UID)) {
        EraseCaption();
        icsp_.BeginRegion();
        Bulk18At(0x88);
      }
      return true;
    }

    case 4:
      if (Has(T::CODE)) {
        EraseCaption();
        icsp_.BeginRegion();
        if (!rows([&](int64_t x) {
              icsp_.SetTablePointer(x);
              Row18();
            })) {
          return false;
        }
      }
      if (Has(T::DATA)) {
        EraseCaption();
        if (lowVoltage) {
          if (!BlankData()) return false;
        } else {
          Pick(T::CODE);
          icsp_.BeginRegion();
          icsp_.SendInstruction(0x8CA6);
          Bulk18At(0x81);
        }
      }
      if (Has(T::UID)) {
        EraseCaption();
        icsp_.BeginRegion();
        icsp_.SetTablePointer(Region().Address);
        Row18();
      }
      if (Has(T::CONFIG)) {
        EraseCaption();
        RestoreConfiguration();
      }
      return true;

    case 5:
      if (Has(T::CODE)) {
        // The oscillator calibration word and the band-gap bits of the configuration word are
        // factory values the bulk erase destroys: keep them and write them back.
        CalibrationBackup(-1);
        Pick(T::CONFIG);
        icsp_.BeginRegion();
        savedWord_ = icsp_.ReadChipWord(0);
        if (Picked()) savedWord_ |= ctx_.selected.device.ConfigWordAt(0).ConfigMask;
        Progress(25);
        Pick(T::UID);
        if (Picked()) {
          Pick(T::CONFIG);
        } else {
          Pick(T::CODE);
        }
        icsp_.SendCommand(9);
        WaitErase();
        Progress(50);
        Pick(T::CALIB);
        if (!Picked()) {
          icsp_.BeginRegion();
          if (!icsp_.ProgramChipWord(0, savedCalibration_)) {
            return RestoreFailed("Calibration programming error.");
          }
        }
        Pick(T::CONFIG);
        icsp_.BeginRegion();
        icsp_.ProgramChipWord(0, savedWord_);
        if (icsp_.ReadChipWord(0) != savedWord_) {
          return RestoreFailed("Configuration programming error.");
        }
        Progress(75);
      }
      if (Has(T::DATA)) {
        icsp_.BeginRegion();
        icsp_.SendCommand(11);
        WaitErase();
      }
      return true;

    case 6:
    case 8: {
      // Begin Erase/Programming is timed by the chip and takes up to the erase time, longer
      // than a code word's programming time.
      auto waitCycle = [&]() {
        icsp_.DelayMicroseconds(std::max(Region().ProgTime, Region().EraseTime));
      };
      auto eraseWord = [&](int64_t address, int command, uint32_t value) {
        icsp_.MoveToAddress(address);
        icsp_.SendCommandData(command, value);
        icsp_.SendCommand(8);
        waitCycle();
        icsp_.SendCommand(23);
      };
      if (lowVoltage) {
        if (Has(T::CODE)) {
          EraseCaption();
          icsp_.BeginRegion();
          const auto mask = static_cast<uint32_t>(Region().Mask);
          if (!rows([&](int64_t x) { eraseWord(offsetOf(x), 2, mask); })) return false;
        }
        if (Has(T::DATA)) {
          EraseCaption();
          icsp_.BeginRegion();
          const auto mask = static_cast<uint32_t>(Region().Mask);
          if (!RowLoop(1, [&](int64_t i) { eraseWord(offsetOf(i), 3, mask); })) return false;
        }
        if (Has(T::UID)) {
          EraseCaption();
          icsp_.BeginRegion();
          eraseWord(Region().Start, 2, static_cast<uint32_t>(Region().Mask));
        }
        if (Has(T::CONFIG)) {
          EraseCaption();
          icsp_.BeginRegion();
          for (int32_t i = 0; i < Region().Size; ++i) {
            eraseWord(offsetOf(i), 2,
                      static_cast<uint32_t>(ctx_.selected.device.ConfigWordAt(i).ConfigBase));
          }
        }
        return true;
      }
      Pick(T::UID);
      if (Picked()) {
        icsp_.BeginRegion();
        icsp_.SendCommand(31);
        WaitErase();
        return true;
      }
      Pick(T::CONFIG);
      if (Picked()) {
        Pick(T::CODE);
        icsp_.BeginRegion();
        icsp_.SendCommand(31);
        WaitErase();
        return true;
      }
      // Bulk Erase Program Memory and Bulk Erase Data Memory time themselves on these parts
      // (DS39589); a Begin Erase/Programming after them would start a row cycle of its own.
      if (Has(T::CODE)) {
        icsp_.BeginRegion();
        icsp_.SendCommand(9);
        waitCycle();
      }
      if (Has(T::DATA)) {
        icsp_.BeginRegion();
        icsp_.SendCommand(11);
        waitCycle();
      }
      return true;
    }

    case 9:
    case 14:
      if (lowVoltage) {
        if (Has(T::CODE)) {
          EraseCaption();
          icsp_.BeginRegion();
          if (!rows([&](int64_t x) {
                icsp_.MoveToAddress(offsetOf(x));
                icsp_.SendCommand(17);
                WaitErase();
              })) {
            return false;
          }
        }
        if (algorithm == 9 && Has(T::DATA)) {
          EraseCaption();
          if (!BlankData()) return false;
        }
        if (Has(T::UID)) {
          EraseCaption();
          if (algorithm == 9) {
            icsp_.BeginRegion();
            icsp_.MoveToAddress(Region().Start);
            icsp_.SendCommand(17);
          } else {
            Pick(T::CONFIG);
            icsp_.BeginRegion();
            icsp_.SendCommand(9);
          }
          WaitErase();
        }
        if (Has(T::CONFIG)) {
          EraseCaption();
          RestoreConfiguration();
        }
        return true;
      }
      if (pickBulkRegion()) {
        icsp_.BeginRegion();
        icsp_.SendCommand(9);
        WaitErase();
      }
      if (algorithm == 9 && Has(T::DATA)) {
        icsp_.BeginRegion();
        icsp_.SendCommand(11);
        WaitErase();
      }
      return true;

    case 10: {
      Pick(T::UID);
      if (Picked()) {
        CalibrationBackup(20);
        Pick(T::UID);
        icsp_.BeginRegion();
        savedWord_ = icsp_.ReadChipWord(0);
        Progress(40);
        icsp_.SendCommand(9);
        WaitErase();
        Progress(60);
        icsp_.BeginRegion();
        if (!icsp_.ProgramChipWord(0, savedWord_)) {
          return RestoreFailed("Backup calibration programming error.");
        }
        Progress(80);
        Pick(T::CALIB);
        if (!Picked()) {
          icsp_.BeginRegion();
          if (!icsp_.ProgramChipWord(0, savedCalibration_)) {
            ShowError(ctx_, "Calibration programming error.");
            EndCommand();
            ctx_.host.CloseProgressWindow();
            return false;
          }
          Progress(100);
        }
        return true;
      }
      Pick(T::CODE);
      if (!Picked()) return true;
      CalibrationBackup(33);
      icsp_.BeginRegion();
      icsp_.SendCommand(9);
      WaitErase();
      Progress(67);
      Pick(T::CALIB);
      if (!Picked()) {
        icsp_.BeginRegion();
        if (!icsp_.ProgramChipWord(0, savedCalibration_)) {
          return RestoreFailed("Calibration programming error.");
        }
        Progress(100);
      }
      return true;
    }

    case 12:
      Pick(T::CONFIG);
      if (!Picked()) Pick(T::UID);
      if (!Picked()) Pick(T::CODE);
      if (!Picked()) return true;
      icsp_.BeginRegion();
      Bulk18At(0x18A);
      return true;

    case 13: {
      Pick(T::CONFIG);
      if (!Picked()) Pick(T::CODE);
      if (!Picked()) return true;
      icsp_.BeginRegion();
      // The J parts: 0101h to 3C0005h, 8080h to 3C0004h; the erase takes milliseconds.
      icsp_.SetTableBytePointer(kEraseControlHigh);
      icsp_.SendCommandData(12, 0x0101);
      icsp_.SetTableBytePointer(kEraseControlLow);
      icsp_.SendCommandData(12, 0x8080);
      icsp_.SendInstruction(0);
      icsp_.SendCommand(0);
      icsp_.DelayMilliseconds(Region().EraseTime);
      icsp_.SendBits(16, 0);
      return true;
    }

    case 15:
      if (Has(T::CODE)) {
        CalibrationBackup(20);
        icsp_.BeginRegion();
        icsp_.SendCommand(9);
        WaitErase();
        Progress(40);
        Pick(T::CALIB);
        if (!Picked()) {
          icsp_.BeginRegion();
          if (!icsp_.ProgramChipWord(0, savedCalibration_)) {
            return RestoreFailed("Calibration programming error.");
          }
          Progress(60);
        }
      }
      if (Has(T::DATA)) {
        icsp_.BeginRegion();
        icsp_.MoveToAddress(Region().Start);
        icsp_.SendCommand(9);
        WaitErase();
        Progress(80);
      }
      if (Has(T::UID)) {
        icsp_.BeginRegion();
        savedWord_ = icsp_.ReadChipWord(0);
        Progress(85);
        icsp_.SendCommand(9);
        WaitErase();
        Progress(90);
        icsp_.BeginRegion();
        if (!icsp_.ProgramChipWord(0, savedWord_)) {
          return RestoreFailed("Backup calibration programming error.");
        }
        Progress(100);
      }
      return true;

    case 24:
    case 25:
    case 26:
    case 33: {
      Pick(T::CONFIG);
      bool chip = Picked();
      if (!chip) {
        Pick(T::CODE);
        chip = Picked();
      }
      if (chip) {
        EraseCaption();
        icsp_.BeginRegion();
        icsp_.StartNvmCycle(algorithm == 26 ? 0x24064A : 0x2404FA);
        icsp_.SendInstructions({0, 0, 0, 0});
        if (algorithm == 26) {
          WaitErase();
        } else {
          icsp_.DelayMilliseconds(Region().EraseTime);
        }
      } else {
        if (!Has(T::DATA)) return true;
        EraseCaption();
        icsp_.BeginRegion();
        icsp_.StartNvmCycle(0x24050A);
        icsp_.SendInstructions({0, 0, 0, 0});
        WaitErase();
      }
      icsp_.SendInstructions({0xA9E761, 0, 0});
      return true;
    }

    case 30:
    case 31: {
      if (lowVoltage) {
        for (const auto& [type, control] :
             {std::pair{T::CODE, 0x24071Au}, std::pair{T::CALIB, 0x24071Au},
              std::pair{T::DATA, 0x24075Au}}) {
          if (!Has(type)) continue;
          EraseCaption();
          icsp_.BeginRegion();
          if (!rows([&, c = control](int64_t x) { Page30(x, c); })) return false;
        }
      } else {
        uint32_t control = 0;
        Pick(T::CODE);
        if (Picked()) {
          EraseCaption();
          // Clearing the boot and secure segment settings first lets the erase reach them.
          Pick(T::CONFIG);
          icsp_.BeginRegion();
          icsp_.ProgramChipWord(3, 0);
          icsp_.ProgramChipWord(4, 0);
          Pick(T::CODE);
          control = 0x2407FA;
        } else {
          Pick(T::CALIB);
          if (Picked()) {
            EraseCaption();
            control = 0x2407FA;
          } else if (Has(T::DATA)) {
            EraseCaption();
            control = 0x24046A;
          }
        }
        if (control != 0) {
          icsp_.BeginRegion();
          icsp_.StartNvmCycle(control);
          icsp_.SendInstructions({0, 0, 0, 0});
          WaitErase();
          icsp_.SendInstructions({0xA9E761, 0, 0, 0, 0});
        }
      }
      if (Has(T::CONFIG)) {
        EraseCaption();
        RestoreConfiguration();
      }
      return true;
    }

    default:
      ctx_.host.CloseProgressWindow();
      ShowError(ctx_, "Invalid erase algorithm.");
      return false;
  }
}

}  // namespace korvia
