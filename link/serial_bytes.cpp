#include "link/serial_bytes.h"

#include <limits>

#include "app/app_context.h"
#include "app/port_value.h"
#include "link/serial_io.h"

namespace korvia {

int SerialIndex(const AppContext& ctx) {
  return ctx.programmer.PortValue - kFirstComPort;
}

int GetSerialByte(AppContext& ctx) {
  if (ctx.serial == nullptr) return kSioNotOpen;
  return ctx.serial->SioGetc(SerialIndex(ctx));
}

bool PutSerialByte(AppContext& ctx, uint8_t byte) {
  return ctx.serial != nullptr && ctx.serial->SioPutc(SerialIndex(ctx), byte) == 0;
}

bool PutSerialBytes(AppContext& ctx, std::span<const uint8_t> bytes) {
  if (ctx.serial == nullptr || bytes.size() > std::numeric_limits<int>::max()) return false;
  const int count = static_cast<int>(bytes.size());
  return ctx.serial->SioPuts(SerialIndex(ctx), bytes.data(), count) == count;
}

bool ClearSerialInput(AppContext& ctx) {
  return ctx.serial != nullptr && ctx.serial->SioRxClear(SerialIndex(ctx)) == 0;
}

}  // namespace korvia
