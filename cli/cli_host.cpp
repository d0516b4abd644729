#include "cli/cli_host.h"

#include <chrono>
#include <cstdio>

namespace korvia::cli {
namespace {

const char* Label(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return "Information";
    case MessageKind::Error: return "Error";
    case MessageKind::Question: return "Confirm";
  }
  return "";
}

}  // namespace

bool CliHost::ShowMessageBox(MessageKind kind, const std::string& text) {
  std::string line = std::string(Label(kind)) + ": " + text;
  if (kind == MessageKind::Question) line += answerYes_ ? " [yes]" : " [no]";
  std::fprintf(stderr, "%s\n", line.c_str());
  messages_.push_back(line);
  return kind == MessageKind::Question && answerYes_;
}

void CliHost::MessageSuppressed(MessageKind kind, const std::string& text) {
  ShowMessageBox(kind, text);
}

int64_t CliHost::NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CliHost::ShowProgressWindow(ProgressWindow window, const std::string& caption) {
  (void)window;
  caption_ = caption;
  lastPercent_ = -1;
}

void CliHost::SetProgressCaption(const std::string& caption) {
  caption_ = caption;
  lastPercent_ = -1;
}

void CliHost::SetProgressPosition(int percent) {
  if (!showProgress_ || percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%s: %3d%%", caption_.c_str(), percent);
  std::fflush(stderr);
}

void CliHost::CloseProgressWindow() {
  if (showProgress_ && lastPercent_ >= 0) std::fprintf(stderr, "\n");
  lastPercent_ = -1;
}

}  // namespace korvia::cli
