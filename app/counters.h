// The Count window's two counters: programming attempts and successes, for a production batch.
#pragma once

namespace korvia {

struct AppContext;

inline constexpr int kCounterMin = -9999;
inline constexpr int kCounterMax = 9999;

struct Counters {
  int tries = 0;
  int successes = 0;
};

// A value typed or set outside the range is held at its nearest end.
int ClampCounter(long value);

void AddTry(AppContext& ctx);
void AddSuccess(AppContext& ctx);
void ZeroButtonClick(AppContext& ctx);

}  // namespace korvia
