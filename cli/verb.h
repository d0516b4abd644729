// One korvia-cli verb: its syntax, its one-line usage and what it does.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/program_layout.h"
#include "cli/cli_args.h"
#include "cli/cli_host.h"

namespace korvia::cli {

// What every verb works on: a fresh program context with the command line's host.
struct Session {
  Session() : ctx(host) {}
  CliHost host;
  AppContext ctx;
};

struct Verb {
  const char* name;
  const char* usage;
  VerbSyntax syntax;
  int (*run)(Session& session, const CliArgs& args);
};

// The program directory: --device-dir when given, else where korvia-cli's own layout keeps the
// device library.
std::string ProgramDirectoryFor(const CliArgs& args);

// Where korvia-cli's files are, from its own location.
ProgramLayout OwnLayout();

// Sets up the session from the flags every verb shares (--device-dir, --yes, --no).
void PrepareSession(Session& session, const CliArgs& args);

// Loads the named device into the session the way the device box does; false (message on
// stderr) when it cannot be loaded.
bool LoadDevice(Session& session, const std::string& name);

// The verbs, one list per file that defines them.
const std::vector<Verb>& DeviceVerbs();
const std::vector<Verb>& HexVerbs();
const std::vector<Verb>& LinkVerbs();
const std::vector<Verb>& ProgramVerbs();

}  // namespace korvia::cli
