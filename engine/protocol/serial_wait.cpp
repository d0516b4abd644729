#include "engine/protocol/serial_wait.h"

#include <algorithm>

#include "app/app_context.h"
#include "link/serial_bytes.h"
#include "link/serial_io.h"

namespace korvia {
namespace {

int NextSlice(AppContext& ctx) {
  return std::clamp(ctx.Timer1.RemainingMs(), 1, kWaitSliceMs);
}

}  // namespace

int WaitForSerialByte(AppContext& ctx) {
  for (;;) {
    const int c = GetSerialByte(ctx);
    if (c >= 0) return c;
    ctx.host.ProcessMessages();
    if (ctx.Timer1.TimedOut()) return -1;
    if (ctx.serial != nullptr) ctx.serial->WaitReadable(SerialIndex(ctx), NextSlice(ctx));
  }
}

bool WaitForSerialByteValue(AppContext& ctx, uint8_t wanted) {
  for (;;) {
    const int c = WaitForSerialByte(ctx);
    if (c < 0) return false;
    if (c == wanted) return true;
  }
}

void WaitForTimer(AppContext& ctx) {
  for (;;) {
    ctx.host.ProcessMessages();
    if (ctx.Timer1.TimedOut()) return;
    if (ctx.serial != nullptr) ctx.serial->Pause(NextSlice(ctx));
  }
}

}  // namespace korvia
