// Why a run failed, as one of a few kinds, and the exit code each kind ends a process with. The
// command line and the application's unattended runs share this table, so a script reads the
// same code for the same trouble whichever program it started.
#pragma once

#include <string>
#include <string_view>

#include "app/host.h"

namespace korvia {

struct AppContext;

enum class FailureKind {
  None,
  Operation,   // the chip: verify mismatch, not blank, programming or erase error, wrong device
  Programmer,  // the programmer or its port: not found, busy, silent, lost, bad acknowledge
  Input,       // a file: unreadable, not writable, invalid HEX, no data records
  Device,      // the device description: missing, malformed, no regions
  Usage,       // the command line itself
  Cancelled,   // the user stopped it (Ctrl+C, Cancel)
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitOperation = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitProgrammer = 3;
inline constexpr int kExitInput = 4;
inline constexpr int kExitDevice = 5;
inline constexpr int kExitCancelled = 130;  // what shells report for Ctrl+C

// The first failure of a run: later ones are usually its consequences.
struct Failure {
  FailureKind kind = FailureKind::None;
  std::string text;
  bool shown = false;  // the text reached the user as a message of its own
};

int ExitCodeFor(FailureKind kind);
// "operation", "programmer", "input", "device", "usage", "cancelled"; "" for None.
const char* FailureKindName(FailureKind kind);

// What a message says about the run: an error, a question answered No, or the cancel notice.
// Messages that end nothing (a completion, "Program another?", "Invalid option.") give None.
FailureKind FailureKindOfMessage(MessageKind kind, std::string_view text, bool answeredYes);

// Keeps the run's first failure; later ones are ignored.
void NoteFailure(AppContext& ctx, FailureKind kind, const std::string& text, bool shown);

// The exit codes as both programs' --help and the user guide list them.
extern const char* const kExitCodesHelp;

}  // namespace korvia
