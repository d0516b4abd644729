// The Options menu as korvia-cli flags: one pair of flags per switch that programming reads
// (--erase-before / --no-erase-before, ...), and one region list per operation
// (--program-regions code,data ...). Flags are applied over whatever the options already hold,
// so they override a settings file read with --options-from.
#pragma once

#include <set>
#include <string>

#include "app/program_options.h"
#include "cli/cli_args.h"

namespace korvia::cli {

// The flags, for a verb's syntax.
const std::set<std::string>& OptionSwitchFlags();  // stand-alone flags
const std::set<std::string>& OptionListFlags();    // flags with a region list

// What the flags mean, for the usage text.
extern const char* const kOptionFlagsUsage;

// Applies the option flags in `args` to `options`. False with `error` set when a region list
// names something that is not a region of that operation or a switch is given both ways.
bool ApplyOptionFlags(const CliArgs& args, ProgramOptions& options, std::string& error);

}  // namespace korvia::cli
