// One korvia-cli verb: its syntax, its one-line usage and what it does.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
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

// The program directory: --device-dir when given, else the directory of korvia-cli itself.
std::string ProgramDirectoryFor(const CliArgs& args);

// Sets up the session from the flags every verb shares (--device-dir, --yes, --no).
void PrepareSession(Session& session, const CliArgs& args);

// Loads the named device into the session the way the device box does; false (message on
// stderr) when it cannot be loaded.
bool LoadDevice(Session& session, const std::string& name);

// Prepares the session and loads the device named by --device: 0 when loaded, 2 (usage,
// reported) without --device, 1 when it cannot be loaded (reported).
int PrepareDevice(Session& session, const CliArgs& args, const char* verb);

// The verbs, one list per file that defines them.
const std::vector<Verb>& DeviceVerbs();
const std::vector<Verb>& HexVerbs();
const std::vector<Verb>& ConfigVerbs();
const std::vector<Verb>& LinkVerbs();
const std::vector<Verb>& ProgramVerbs();

}  // namespace korvia::cli
