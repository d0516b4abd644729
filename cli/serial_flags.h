// korvia-cli program's serial-number flags: the Serial Number window's fields as flags, with the
// same counter (the settings file's) and the same log. --serial continues from the saved number;
// --serial-number N starts at N. Either way the next number is saved before the part is
// programmed.
#pragma once

#include <set>
#include <string>

#include "app/failure.h"
#include "cli/cli_args.h"

namespace korvia {
struct AppContext;
}

namespace korvia::cli {

const std::set<std::string>& SerialValueFlags();
const std::set<std::string>& SerialSwitchFlags();

extern const char* const kSerialFlagsUsage;

// The settings file the application and korvia-cli use: Korvia.ini beside them when their
// directory can be written, else in the user's configuration directory.
std::string DefaultSettingsPath();

// With serial numbering asked for, takes the fields from the settings file and the flags over
// them and turns the option on. On failure `error` says why and the kind gives the exit code:
// Usage for a bad value or a flag without --serial or --serial-number, Input for a settings file
// whose counter cannot be read or saved.
FailureKind ApplySerialFlags(const CliArgs& args, AppContext& ctx, std::string& error);

}  // namespace korvia::cli
