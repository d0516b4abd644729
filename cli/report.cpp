// The one report every verb ends with: the same JSON members and exit codes for all of them.
#include <cstdio>

#include "cli/verb.h"

namespace korvia::cli {
namespace {

using nlohmann::ordered_json;

const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return "info";
    case MessageKind::Error:
      return "error";
    case MessageKind::Question:
      return "question";
  }
  return "";
}

ordered_json MessagesJson(const CliHost& host) {
  ordered_json messages = ordered_json::array();
  for (const ShownMessage& message : host.Shown()) {
    messages.push_back({{"kind", MessageKindName(message.kind)}, {"text", message.text}});
  }
  return messages;
}

// Settles why a failed verb failed; true when that text still has to be said on stderr (it was
// not one of the program's own messages, which are there already).
bool SettleFailure(const Session& session, Result& result) {
  const Failure& noted = session.ctx.failure;
  bool unsaid = !result.error.empty();
  if (session.host.Interrupted()) {
    result.kind = FailureKind::Cancelled;
  } else if (result.kind == FailureKind::None) {
    result.kind = noted.kind != FailureKind::None ? noted.kind : FailureKind::Operation;
  }
  if (result.error.empty() && noted.kind != FailureKind::None) {
    result.error = noted.text;
    unsaid = !noted.shown;
  }
  if (result.error.empty()) {
    result.error = result.kind == FailureKind::Cancelled ? "cancelled" : "the operation failed";
    unsaid = true;
  }
  return unsaid;
}

}  // namespace

void UsageError(Result& result, const std::string& error) {
  result.ok = false;
  result.kind = FailureKind::Usage;
  result.error = error;
}

int Finish(const Session& session, const char* verb, bool json, Result& result) {
  if (!result.ok && SettleFailure(session, result)) {
    std::fprintf(stderr, "korvia-cli%s%s: %s\n", *verb != '\0' ? " " : "", verb,
                 result.error.c_str());
  }
  const int exitCode = result.ok ? kExitSuccess : ExitCodeFor(result.kind);
  if (!json) {
    if (!result.text.empty()) std::printf("%s\n", result.text.c_str());
    return exitCode;
  }
  ordered_json out{{"operation", *verb != '\0' ? ordered_json(verb) : ordered_json(nullptr)},
                   {"ok", result.ok},
                   {"exit_code", exitCode}};
  for (const auto& [key, value] : result.data.items()) out[key] = value;
  out["messages"] = MessagesJson(session.host);
  if (!result.ok) {
    out["error"] = {{"kind", FailureKindName(result.kind)}, {"text", result.error}};
  }
  // Names and texts are bytes from files and the command line: what is not UTF-8 is replaced
  // rather than stopping the report.
  std::printf("%s\n", out.dump(2, ' ', false, ordered_json::error_handler_t::replace).c_str());
  return exitCode;
}

}  // namespace korvia::cli
