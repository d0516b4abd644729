#include "cli/cli_host.h"

#include "app/messages.h"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace korvia::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// A position no progress line shows: the line is on screen but must be drawn again.
constexpr int kRedraw = -2;

void OnInterrupt(int) {
  interrupted = 1;
  // A second Ctrl+C is not waited on.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void CliHost::WatchInterrupt(bool& cancel) {
  cancel_ = &cancel;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool CliHost::ShowMessageBox(MessageKind kind, const std::string& text) {
  if (showProgress_ && lastPercent_ != -1) {
    // The message starts on a line of its own; the progress line is drawn again afterwards.
    std::fprintf(stderr, "\n");
    lastPercent_ = -1;
  }
  std::string line = std::string(MessageTitle(kind)) + ": " + text;
  if (kind == MessageKind::Question) line += answerYes_ ? " [yes]" : " [no]";
  std::fprintf(stderr, "%s\n", line.c_str());
  shown_.push_back({kind, text});
  return kind == MessageKind::Question && answerYes_;
}

void CliHost::MessageSuppressed(MessageKind kind, const std::string& text) {
  ShowMessageBox(kind, text);
}

bool CliHost::ShownAny(MessageKind kind) const {
  for (const ShownMessage& message : shown_) {
    if (message.kind == kind) return true;
  }
  return false;
}

bool CliHost::Interrupted() const {
  return cancel_ != nullptr && interrupted != 0;
}

void CliHost::ProcessMessages() {
  if (interrupted == 0 || cancel_ == nullptr) return;
  // Cancel stays pressed: every operation still to come stops at its first step.
  *cancel_ = true;
  if (connectCancel_) connectCancel_();
}

int64_t CliHost::NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CliHost::ShowProgressWindow(ProgressWindow window, const std::string& caption) {
  (void)window;
  caption_ = caption;
  lastPercent_ = -1;
  windowShown_ = true;
}

void CliHost::SetProgressCaption(const std::string& caption) {
  // The next position redraws the line with the new caption.
  caption_ = caption;
  if (lastPercent_ >= 0) lastPercent_ = kRedraw;
}

void CliHost::SetProgressPosition(int percent) {
  // A position set before its window is shown is not drawn, as a hidden window shows nothing.
  if (!showProgress_ || !windowShown_ || percent == lastPercent_) return;
  lastPercent_ = percent;
  // One line per window, drawn again in place ("\033[K" clears what a longer caption left).
  std::fprintf(stderr, "\r%s: %3d%%\033[K", caption_.c_str(), percent);
  std::fflush(stderr);
}

void CliHost::CloseProgressWindow() {
  if (showProgress_ && lastPercent_ != -1) std::fprintf(stderr, "\n");
  lastPercent_ = -1;
  windowShown_ = false;
}

void CliHost::ShowConnectWindow(const std::string& caption, std::function<void()> onCancel) {
  connectWindowShown_ = true;
  connectCancel_ = std::move(onCancel);
  std::fprintf(stderr, "%s: Unable to communicate. Check cables and check or cycle power.\n",
               caption.c_str());
}

void CliHost::CloseConnectWindow() {
  connectCancel_ = nullptr;
}

}  // namespace korvia::cli
