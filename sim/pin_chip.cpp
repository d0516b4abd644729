#include "sim/pin_chip.h"

#include <cstdio>

namespace korvia::sim {

namespace {

constexpr uint8_t kData = 0x01;
constexpr uint8_t kClock = 0x02;
constexpr uint8_t kSupplyOff = 0x04;
constexpr int kLowVoltagePart = 187;        // VddMax below this: the board powers the part
constexpr uint32_t kBandGapZeros = 0x1000;  // BG1:BG0 = 10 in bits 13-12 (DS41191)

enum class Mclr { Low, Vdd, Vpp };

Mclr MclrOf(uint8_t lines) {
  switch (lines & 0x18) {
    case 0x18:
      return Mclr::Vdd;
    case 0x10:
      return Mclr::Vpp;
    default:
      return Mclr::Low;
  }
}

// The published ICSP entry keys: PIC18 J and K parts enter low-voltage programming with "MCHP"
// (DS39687E), dsPIC33F/PIC24H with "MCHQ" (DS70152E 5.3); the dsPIC30F SMPS parts enter the
// same way as the dsPIC33F.
constexpr uint32_t kKeyPic18 = 0x4D434850;
constexpr uint32_t kKeyDsPic = 0x4D434851;

uint32_t KeyOf(int32_t coreType, int32_t algorithm) {
  if (coreType == 18 && (algorithm == 13 || algorithm == 17)) return kKeyPic18;
  if (coreType >= 24 && coreType != 30) return kKeyDsPic;
  if (coreType == 30 && algorithm == 31) return kKeyDsPic;
  return 0;
}

int32_t CodeAlgorithmOf(const DeviceRecord& device) {
  for (int i = 0; i < device.RegionCount && i < kMaxRegions; ++i) {
    const RegionRecord& region = device.Regions[static_cast<std::size_t>(i)];
    if (region.Type == RegionType::CODE) return region.Algorithm;
  }
  return device.RegionCount > 0 ? device.Regions[0].Algorithm : 0;
}

}  // namespace

void TimedCycle::Begin(PinChip& chip, std::string what, double needUs,
                       std::function<void()> apply) {
  if (active_) Finish(chip);
  active_ = true;
  what_ = std::move(what);
  start_ = chip.Now();
  need_ = needUs;
  apply_ = std::move(apply);
}

bool TimedCycle::Finish(PinChip& chip) {
  if (!active_) return false;
  active_ = false;
  const double held = chip.Now() - start_;
  if (held + 0.5 < need_) {
    char text[160];
    std::snprintf(text, sizeof text, "%s held %.0f us, needs %.0f us: not done", what_.c_str(),
                  held, need_);
    chip.Violation(text);
    return false;
  }
  if (apply_) apply_();
  return true;
}

PinChip::PinChip(const DeviceRecord& device, const PinChipOptions& options, MicroClock clock,
                 ViolationSink report)
    : memory_(device, options.deviceId),
      options_(options),
      clock_(std::move(clock)),
      report_(std::move(report)),
      key_(KeyOf(device.CoreType, CodeAlgorithmOf(device))),
      algorithm_(CodeAlgorithmOf(device)) {
  // Calibration the chip maker wrote at the factory: an erase takes it like any other word.
  if (ChipRegion* calib = memory_.OfType(RegionType::CALIB)) {
    const uint32_t value = options.calibration.value_or(device.CoreType == 12 ? 0x0C50 : 0x3480);
    for (uint32_t& word : calib->words) word = value & static_cast<uint32_t>(calib->record.Mask);
  }
  if (algorithm_ == 5 && device.CoreType == 14) {
    if (ChipRegion* config = memory_.OfType(RegionType::CONFIG); config && !config->words.empty()) {
      config->words[0] &= ~kBandGapZeros;
    }
  }
  switch (device.CoreType) {
    case 12:
    case 14:
    case 15:
      core_ = MakeMidrangeCore(*this);
      break;
    case 17:
      core_ = MakePic17Core(*this);
      break;
    case 18:
      core_ = MakePic18Core(*this);
      break;
    case 24:
    case 30:
    case 33:
      core_ = MakeDsPicCore(*this);
      break;
    default:
      break;  // an unknown core never answers
  }
}

PinChip::~PinChip() = default;

void PinChip::Violation(const std::string& text) {
  if (report_) report_(text);
}

void PinChip::Drive(uint8_t lines) {
  lines &= 0x1F;
  const uint8_t before = lines_;
  lines_ = lines;
  if (!core_) return;
  // In programming mode with the supply and MCLR lines as they were, only a clock edge matters.
  if (programming_ && powered_ && ((lines ^ before) & ~(kData | kClock)) == 0) {
    ClockEdge(before, lines);
    return;
  }

  const bool powered = (lines & kSupplyOff) == 0 || Device().VddMax < kLowVoltagePart;
  Mclr mclr = MclrOf(lines);
  if (mclr == Mclr::Vpp && options_.vppMissing) mclr = Mclr::Vdd;
  const Mclr mclrBefore = [&] {
    const Mclr m = MclrOf(before);
    return m == Mclr::Vpp && options_.vppMissing ? Mclr::Vdd : m;
  }();

  if (!powered) {
    if (programming_) LeaveProgramming();
    powered_ = false;
    vppSeen_ = mclr == Mclr::Vpp;
    keyBits_ = 0;
    return;
  }
  const bool poweredNow = !powered_;
  powered_ = true;

  if (key_ == 0) {
    // High-voltage entry: MCLR raised to the programming voltage with clock and data low, or
    // the supply coming up while the programming voltage is already there.
    if (programming_ && mclr != Mclr::Vpp) LeaveProgramming();
    const bool raised = mclr == Mclr::Vpp && (mclrBefore != Mclr::Vpp || (poweredNow && vppSeen_));
    if (!programming_ && raised && (lines & (kData | kClock)) == 0) EnterProgramming();
    vppSeen_ = false;
  } else {
    // Key entry: with MCLR low the key is clocked in, most significant bit first, on rising
    // clock edges; raising MCLR to Vdd then enters programming mode if the key matched.
    if (programming_ && mclr == Mclr::Low) LeaveProgramming();
    if (!programming_) {
      if (mclr == Mclr::Low && mclrBefore != Mclr::Low) keyBits_ = 0;
      if (mclr == Mclr::Low && (lines & kClock) && !(before & kClock)) {
        keyShift_ = (keyShift_ << 1) | (lines & kData);
        ++keyBits_;
      }
      if (mclr == Mclr::Vdd && mclrBefore == Mclr::Low && !poweredNow) {
        // A clock edge or two while the part sits in reset (a programmer idling with the clock
        // high) is no key; only a whole 32-bit key that does not match is refused.
        if (keyBits_ >= 32 && keyShift_ == key_) {
          EnterProgramming();
        } else if (keyBits_ >= 32) {
          char text[96];
          std::snprintf(text, sizeof text, "entry key %08X refused", keyShift_);
          Violation(text);
        }
        keyBits_ = 0;
      }
      if (mclr == Mclr::Vpp) {
        Violation("programming voltage on MCLR of a low-voltage-entry part");
      }
    }
  }
  if (programming_) ClockEdge(before, lines);
}

void PinChip::ClockEdge(uint8_t before, uint8_t lines) {
  const bool clockBefore = (before & kClock) != 0;
  const bool clockNow = (lines & kClock) != 0;
  const bool data = (lines & kData) != 0;
  if (clockNow && !clockBefore) core_->ClockRise(data);
  if (!clockNow && clockBefore) core_->ClockFall(data);
}

bool PinChip::DataOut() const {
  if (!programming_ || !core_) return true;
  return core_->Output().value_or(true);
}

void PinChip::EnterProgramming() {
  programming_ = true;
  core_->Enter();
}

void PinChip::LeaveProgramming() {
  programming_ = false;
  core_->Exit();
}

uint32_t PinChip::Read(const ChipRegion& region, int32_t index) const {
  uint32_t word = region.words[static_cast<std::size_t>(index)];
  if (options_.stuckRegion && *options_.stuckRegion == region.record.Type) {
    word = options_.stuckHigh ? (word | options_.stuckBits) : (word & ~options_.stuckBits);
    word &= static_cast<uint32_t>(region.record.Mask);
  }
  return word;
}

void PinChip::Program(ChipRegion& region, int32_t index, uint32_t value) {
  if (index < 0 || index >= region.record.Size || region.record.Type == RegionType::DID) return;
  uint32_t& word = region.words[static_cast<std::size_t>(index)];
  word &= value & static_cast<uint32_t>(region.record.Mask);
}

void PinChip::Replace(ChipRegion& region, int32_t index, uint32_t value) {
  if (index < 0 || index >= region.record.Size || region.record.Type == RegionType::DID) return;
  region.words[static_cast<std::size_t>(index)] = value & static_cast<uint32_t>(region.record.Mask);
}

void PinChip::Erase(ChipRegion& region, int32_t first, int32_t count) {
  memory_.Erase(region, first, count);
}

void PinChip::EraseAll(RegionType type) {
  for (ChipRegion& region : memory_.Regions()) {
    if (region.record.Type == type) memory_.EraseAll(region);
  }
}

}  // namespace korvia::sim
