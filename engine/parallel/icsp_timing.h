// The waits of in-circuit programming. Every hold is measured on the monotonic clock from the
// moment it is asked for, so a slow port write never shortens it. Write holds (up to a few
// milliseconds) spin: a sleeping thread on a busy machine wakes too late, and every late wake
// stretches the whole operation. Longer holds (erases, power-up) sleep for most of their length
// and spin only for the last stretch. Nothing spins between operations.
#pragma once

#include <cstdint>

#include "engine/parallel/icsp_lines.h"

namespace korvia {

class IcspTiming {
 public:
  explicit IcspTiming(IcspClock& clock) : clock_(clock) {}

  // Checks that the clock moves; false when it does not (the waits then fall back to counting
  // clock reads, so they still end).
  bool Calibrate();
  void DelayMicroseconds(int64_t n);
  void DelayMilliseconds(int64_t n);

  // The sum of every hold asked for since the last ResetRequired: the time the device itself
  // needs, against which a whole operation's time is measured.
  int64_t RequiredNanoseconds() const { return required_; }
  void ResetRequired() { required_ = 0; }

  // How long before the end of a long hold the sleep stops and the spin takes over, and the
  // shortest hold that sleeps at all.
  static constexpr int64_t kSpinTailNs = 500'000;
  static constexpr int64_t kSleepFromNs = 3'000'000;
  // Clock reads per microsecond a wait may use when the clock does not move.
  static constexpr int64_t kStuckClockReadsPerUs = 1000;

 private:
  IcspClock& clock_;
  bool clockMoves_ = true;
  int64_t required_ = 0;
};

}  // namespace korvia
