#include "engine/parallel/icsp_timing.h"

namespace korvia {
namespace {

constexpr int64_t kCalibrateReads = 100'000'000;

}  // namespace

bool IcspTiming::Calibrate() {
  const int64_t first = clock_.Nanoseconds();
  for (int64_t reads = 0; reads < kCalibrateReads; ++reads) {
    if (clock_.Nanoseconds() != first) {
      clockMoves_ = true;
      return true;
    }
  }
  clockMoves_ = false;
  return false;
}

void IcspTiming::DelayMicroseconds(int64_t n) {
  if (n <= 0) return;
  const int64_t length = n * 1000;
  required_ += length;
  const int64_t start = clock_.Nanoseconds();
  const int64_t deadline = start + length;
  if (!clockMoves_) {
    for (int64_t reads = n * kStuckClockReadsPerUs; reads > 0; --reads) {
      if (clock_.Nanoseconds() >= deadline) return;
    }
    return;
  }
  if (length >= kSleepFromNs) clock_.Sleep(length - kSpinTailNs);
  while (clock_.Nanoseconds() < deadline) {
  }
}

void IcspTiming::DelayMilliseconds(int64_t n) {
  DelayMicroseconds(n * 1000);
}

}  // namespace korvia
