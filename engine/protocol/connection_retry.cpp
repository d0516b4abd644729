#include "engine/protocol/connection_retry.h"

#include "app/app_context.h"
#include "app/messages.h"
#include "app/port_value.h"
#include "engine/protocol/serial_wait.h"
#include "link/serial_bytes.h"

namespace korvia {

bool RetryConnection(AppContext& ctx) {
  ctx.host.ShowConnectWindow(ctx.ProgramName + " - Connect", [&ctx] { ctx.ConnectCancel = true; });
  ErrorBeep(ctx);
  ctx.ConnectCancel = false;
  const int64_t started = ctx.host.NowMilliseconds();

  while (GetSerialByte(ctx) != 'n') {
    ClearSerialInput(ctx);
    PutSerialByte(ctx, '*');
    ctx.Timer1.Restart(kAttentionRetryMs);
    WaitForTimer(ctx);
    // Nobody is there to press Cancel in an unattended run: it gives up after its limit.
    const bool outOfTime = ctx.ConnectRetryLimitMs > 0 &&
                           ctx.host.NowMilliseconds() - started >= ctx.ConnectRetryLimitMs;
    if (ctx.ConnectCancel || outOfTime) {
      ctx.host.CloseConnectWindow();
      // The window gives up without a message of its own; the run still says why it stopped.
      if (ctx.ConnectCancel) {
        NoteFailure(ctx, FailureKind::Cancelled, "cancelled while calling the programmer", false);
      } else {
        NoteFailure(ctx, FailureKind::Programmer,
                    Format("the programmer on %s did not answer within %d ms",
                           PortName(ctx.programmer.PortValue).c_str(), ctx.ConnectRetryLimitMs),
                    false);
      }
      return false;
    }
  }

  for (int period = 0; period < kQuietPeriods; ++period) {
    ctx.Timer1.Restart(kQuietPeriodMs);
    WaitForTimer(ctx);
    if (GetSerialByte(ctx) < 0) break;
    ClearSerialInput(ctx);
  }
  ctx.host.CloseConnectWindow();
  return true;
}

}  // namespace korvia
