// Timer1 of the connection window: the time base of every serial wait. Restarting it means
// disable, set the interval, clear the time-out flag, enable; from then on every tick sets the
// flag, and only a restart clears it again.
#pragma once

#include <cstdint>

namespace korvia {

class Host;

class ConnectionTimer {
 public:
  explicit ConnectionTimer(Host& host) : host_(host) {}

  // Disable, set the interval, clear the flag, enable. An interval of 0 or less ticks at once,
  // so no wait on it can last for ever.
  void Restart(int intervalMs);
  void Disable();
  bool Enabled() const { return enabled_; }
  int Interval() const { return interval_; }

  // The time-out flag: set once a tick has come since the last restart.
  bool TimedOut();
  // Milliseconds until the first tick after the restart; 0 once the flag is set or when the
  // timer is disabled.
  int RemainingMs();

 private:
  void Tick();

  Host& host_;
  bool enabled_ = false;
  bool flag_ = false;
  int interval_ = 0;
  int64_t started_ = 0;
};

}  // namespace korvia
