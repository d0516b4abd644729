// The serial byte operations of the programmer link, all on the port the port value names
// (COM1 = index 0): what the presence test, the programmer and boot-loader protocols and the
// connection window exchange bytes with.
#pragma once

#include <cstdint>
#include <span>

namespace korvia {

struct AppContext;

// The serial library's port index of the selected port value.
int SerialIndex(const AppContext& ctx);

// SioGetc passed through: a byte 0-255 or a negative status.
int GetSerialByte(AppContext& ctx);
// True when SioPutc returns 0.
bool PutSerialByte(AppContext& ctx, uint8_t byte);
// True when SioPuts took all the bytes.
bool PutSerialBytes(AppContext& ctx, std::span<const uint8_t> bytes);
// True when SioRxClear returns 0.
bool ClearSerialInput(AppContext& ctx);

}  // namespace korvia
