#include "engine/protocol/connection_timer.h"

#include <algorithm>

#include "app/host.h"

namespace korvia {

void ConnectionTimer::Restart(int intervalMs) {
  enabled_ = false;
  interval_ = std::max(intervalMs, 0);
  flag_ = false;
  started_ = host_.NowMilliseconds();
  enabled_ = true;
}

void ConnectionTimer::Disable() {
  Tick();
  enabled_ = false;
}

void ConnectionTimer::Tick() {
  if (enabled_ && !flag_ && host_.NowMilliseconds() - started_ >= interval_) flag_ = true;
}

bool ConnectionTimer::TimedOut() {
  Tick();
  return flag_;
}

int ConnectionTimer::RemainingMs() {
  Tick();
  if (!enabled_ || flag_) return 0;
  const int64_t left = started_ + interval_ - host_.NowMilliseconds();
  return static_cast<int>(std::clamp<int64_t>(left, 0, interval_));
}

}  // namespace korvia
