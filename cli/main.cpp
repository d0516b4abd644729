// korvia-cli: the headless front end over the same core as the application.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/serial_flags.h"
#include "cli/verb.h"

namespace {

using korvia::cli::Verb;

std::vector<Verb> AllVerbs() {
  std::vector<Verb> verbs;
  for (const auto* list :
       {&korvia::cli::DeviceVerbs(), &korvia::cli::HexVerbs(), &korvia::cli::ConfigVerbs(),
        &korvia::cli::LinkVerbs(), &korvia::cli::ProgramVerbs()}) {
    verbs.insert(verbs.end(), list->begin(), list->end());
  }
  return verbs;
}

void PrintUsage(std::FILE* out, const std::vector<Verb>& verbs) {
  std::fprintf(out,
               "usage: korvia-cli VERB [options] [arguments]\n"
               "       korvia-cli VERB --help | --help | --version\n\nverbs:\n");
  for (const Verb& verb : verbs) std::fprintf(out, "  korvia-cli %s\n", verb.usage);
  std::fprintf(out,
               "\nkorvia-cli VERB --help tells what VERB does and its options.\n"
               "Every verb takes --json: one JSON object on stdout, also on failure, with\n"
               "operation, ok, exit_code, the verb's members, messages ({kind, text}) and,\n"
               "on failure, error ({kind, text}).\n\n"
               "settings file (serial-number counter): %s\n"
               "  Korvia.ini beside the program when its directory can be written, else\n"
               "  $XDG_CONFIG_HOME/korvia/Korvia.ini (default ~/.config/korvia/)\n\n%s",
               korvia::cli::DefaultSettingsPath().c_str(), korvia::kExitCodesHelp);
}

void PrintVerbHelp(const Verb& verb) {
  std::printf("usage: korvia-cli %s\n\n%s\n%s", verb.usage, verb.about.c_str(),
              korvia::kExitCodesHelp);
}

bool IsHelp(const std::string& word) {
  return word == "--help" || word == "-h";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Verb> verbs = AllVerbs();
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    PrintUsage(stderr, verbs);
    return korvia::kExitUsage;
  }
  if (IsHelp(words[0])) {
    PrintUsage(stdout, verbs);
    return korvia::kExitSuccess;
  }
  if (words[0] == "--version") {
    std::printf("korvia-cli %s\n", korvia::kProgramVersion);
    return korvia::kExitSuccess;
  }
  const auto verb =
      std::find_if(verbs.begin(), verbs.end(), [&](const Verb& v) { return words[0] == v.name; });
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  const bool json = std::find(rest.begin(), rest.end(), "--json") != rest.end();
  korvia::cli::Session session;
  korvia::cli::Result result;
  if (verb == verbs.end()) {
    PrintUsage(stderr, verbs);
    korvia::cli::UsageError(result, "unknown verb '" + words[0] + "'");
    return korvia::cli::Finish(session, "", json, result);
  }
  if (std::any_of(rest.begin(), rest.end(), IsHelp)) {
    PrintVerbHelp(*verb);
    return korvia::kExitSuccess;
  }
  korvia::cli::CliArgs args;
  std::string error;
  if (args.Parse(rest, verb->syntax, error)) {
    verb->run(session, args, result);
  } else {
    std::fprintf(stderr, "usage: korvia-cli %s\n", verb->usage);
    korvia::cli::UsageError(result, error);
  }
  return korvia::cli::Finish(session, verb->name, json, result);
}
