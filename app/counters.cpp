#include "app/counters.h"

#include "app/app_context.h"

namespace korvia {

int ClampCounter(long value) {
  if (value < kCounterMin) return kCounterMin;
  if (value > kCounterMax) return kCounterMax;
  return static_cast<int>(value);
}

void AddTry(AppContext& ctx) {
  ctx.counts.tries = ClampCounter(long{ctx.counts.tries} + 1);
  ctx.host.CountersChanged();
}

void AddSuccess(AppContext& ctx) {
  ctx.counts.successes = ClampCounter(long{ctx.counts.successes} + 1);
  ctx.host.CountersChanged();
}

void ZeroButtonClick(AppContext& ctx) {
  ctx.counts = Counters{};
  ctx.host.ZeroCounters();
}

}  // namespace korvia
