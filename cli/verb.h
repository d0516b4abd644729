// One korvia-cli verb: its syntax, its usage and what it does, and the result every verb hands
// back for one report.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/program_layout.h"
#include "app/failure.h"
#include "cli/cli_args.h"
#include "cli/cli_host.h"

namespace korvia::cli {

// What every verb works on: a fresh program context with the command line's host.
struct Session {
  Session() : ctx(host) {}
  CliHost host;
  AppContext ctx;
};

// What a verb did. A failure's kind and text come from here when korvia-cli found it itself,
// else from the first failure the program's messages reported.
struct Result {
  bool ok = false;
  FailureKind kind = FailureKind::None;
  std::string error;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();  // the verb's own members
  std::string text;  // printed on stdout without --json
};

struct Verb {
  const char* name;
  const char* usage;  // one line: the words
  std::string about;  // what it does, for VERB --help
  VerbSyntax syntax;
  void (*run)(Session& session, const CliArgs& args, Result& result);
};

// A usage error found by a verb: nothing was touched.
void UsageError(Result& result, const std::string& error);

// Prints the result (stdout: text or --json; stderr: what korvia-cli itself has to say about a
// failure) and returns the exit code.
int Finish(const Session& session, const char* verb, bool json, Result& result);

// The program directory: --device-dir when given, else where korvia-cli's own layout keeps the
// device library.
std::string ProgramDirectoryFor(const CliArgs& args);

// Where korvia-cli's files are, from its own location.
ProgramLayout OwnLayout();

// Sets up the session from the flags every verb shares (--device-dir, --yes, --no).
void PrepareSession(Session& session, const CliArgs& args);

// Loads the named device into the session the way the device box does; false (reported) when it
// cannot be loaded.
bool LoadDevice(Session& session, const std::string& name);

// Prepares the session and loads the device named by --device (result.data["device"]); false
// when it cannot be: a usage error without --device, else reported by the program.
bool PrepareDevice(Session& session, const CliArgs& args, Result& result);

// The verbs, one list per file that defines them.
const std::vector<Verb>& DeviceVerbs();
const std::vector<Verb>& HexVerbs();
const std::vector<Verb>& ConfigVerbs();
const std::vector<Verb>& LinkVerbs();
const std::vector<Verb>& ProgramVerbs();

}  // namespace korvia::cli
