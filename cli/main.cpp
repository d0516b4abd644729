// korvia-cli: the headless front end over the same core as the application.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/verb.h"

namespace {

std::vector<korvia::cli::Verb> AllVerbs() {
  std::vector<korvia::cli::Verb> verbs;
  for (const auto* list :
       {&korvia::cli::DeviceVerbs(), &korvia::cli::HexVerbs(), &korvia::cli::ConfigVerbs(),
        &korvia::cli::LinkVerbs(), &korvia::cli::ProgramVerbs()}) {
    verbs.insert(verbs.end(), list->begin(), list->end());
  }
  return verbs;
}

void PrintUsage(const std::vector<korvia::cli::Verb>& verbs) {
  std::fprintf(stderr, "usage: korvia-cli VERB [options] [arguments]\n\nverbs:\n");
  for (const auto& verb : verbs) std::fprintf(stderr, "  korvia-cli %s\n", verb.usage);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<korvia::cli::Verb> verbs = AllVerbs();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(verbs);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const auto& verb : verbs) {
    if (name != verb.name) continue;
    korvia::cli::CliArgs args;
    std::string error;
    if (!args.Parse(std::vector<std::string>(argv + 2, argv + argc), verb.syntax, error)) {
      std::fprintf(stderr, "korvia-cli %s: %s\nusage: korvia-cli %s\n", verb.name, error.c_str(),
                   verb.usage);
      return 2;
    }
    korvia::cli::Session session;
    return verb.run(session, args);
  }
  std::fprintf(stderr, "korvia-cli: unknown verb '%s'\n", name.c_str());
  PrintUsage(verbs);
  return 2;
}
