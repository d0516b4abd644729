// The simulator's clock for pacing: monotonic nanoseconds and sleeps to an absolute time.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace korvia::sim {

inline int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline void SleepUntilNs(int64_t when) {
  timespec until{static_cast<time_t>(when / 1000000000LL), static_cast<long>(when % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace korvia::sim
