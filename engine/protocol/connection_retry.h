// The connection window's logic: when a serial programmer or boot loader does not answer the
// attention byte, tell the user to check cables and power and keep calling until it answers or
// the user gives up.
#pragma once

namespace korvia {

struct AppContext;

inline constexpr int kAttentionRetryMs = 50;  // between two attention bytes
inline constexpr int kQuietPeriodMs = 200;    // a line without a byte for this long is settled
inline constexpr int kQuietPeriods = 10;      // the longest a chattering line is waited for

// Shows the connection window and sends '*' every 50 ms until 'n' comes back (true) or the
// window's Cancel is pressed (false, at the end of the current 50 ms). After the answer waits for
// the line to settle: up to ten 200 ms periods, each ended early by a quiet one.
bool RetryConnection(AppContext& ctx);

}  // namespace korvia
