// The timed waits every serial exchange is made of. Each runs on Timer1 (restarted by the caller)
// and loops: try the port, let window events run, then block on the port for a few milliseconds
// at most, bounded by the time left. Nothing spins: the blocking is done by the serial
// interface's waits.
#pragma once

#include <cstdint>

namespace korvia {

struct AppContext;

// The longest a wait blocks before it lets window events run again.
inline constexpr int kWaitSliceMs = 5;

// Waits for one byte from the selected serial port until Timer1's time-out flag is set. Returns
// the byte, or -1 when the flag came first.
int WaitForSerialByte(AppContext& ctx);

// Waits until `wanted` arrives (other bytes are dropped) or Timer1's flag is set; true when it
// arrived.
bool WaitForSerialByteValue(AppContext& ctx, uint8_t wanted);

// Lets window events run until Timer1's flag is set, reading nothing.
void WaitForTimer(AppContext& ctx);

}  // namespace korvia
