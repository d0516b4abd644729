// The one-time start-up routine, run at the first idle moment after the windows exist.
#pragma once

#include <span>
#include <string>

namespace korvia {

struct AppContext;

// How long an unattended run calls a silent programmer before it gives up.
inline constexpr int kUnattendedConnectLimitMs = 10000;

// The start-up notice; its first line is fixed, four blanks in front.
extern const char* const kStartupNotice;

// ProgramDirectory of a program file: the path up to and including its last '/'.
std::string ProgramDirectoryOf(const std::string& programPath);

// Runs start-up once. `words` are the command-line words after the program name. Returns false
// when a fatal error ended it (the main window has been asked to close; ctx.run.exitCode says why).
bool RunStartup(AppContext& ctx, const std::string& programPath,
                std::span<const std::string> words);

}  // namespace korvia
