// The command line's Host: messages go to stderr with their exact text, questions are answered
// by --yes or --no (default no), and nothing waits for a person. Ctrl+C, once watched for, acts
// as the Cancel button of the progress and connection windows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/host.h"

namespace korvia::cli {

struct ShownMessage {
  MessageKind kind;
  std::string text;
};

class CliHost : public Host {
 public:
  void SetAnswer(bool yes) { answerYes_ = yes; }
  // The open dialog is answered with `path`, or, with an empty one, accepted as preset.
  // Without this call it is cancelled.
  void AnswerOpenDialog(std::string path) { openAnswer_ = std::move(path); }
  // Progress lines on stderr; only when stderr is a terminal.
  void SetShowProgress(bool show) { showProgress_ = show; }
  // From now on the first SIGINT sets `cancel` (the program-wide cancel flag) whenever events
  // are processed, and presses the connection window's Cancel; a second one ends the process.
  void WatchInterrupt(bool& cancel);

  void PlaySound(MessageKind kind) override { (void)kind; }
  bool ShowMessageBox(MessageKind kind, const std::string& text) override;
  std::optional<std::string> AskOpenFileName(const std::string& initialName) override {
    if (!openAnswer_) return std::nullopt;
    return openAnswer_->empty() ? initialName : *openAnswer_;
  }
  void MessageSuppressed(MessageKind kind, const std::string& text) override;
  void ProcessMessages() override;
  int64_t NowMilliseconds() override;
  void ShowProgressWindow(ProgressWindow window, const std::string& caption) override;
  void SetProgressCaption(const std::string& caption) override;
  void SetProgressPosition(int percent) override;
  void CloseProgressWindow() override;
  void ShowConnectWindow(const std::string& caption, std::function<void()> onCancel) override;
  void CloseConnectWindow() override;

  // Every message shown, in order, with its kind.
  const std::vector<ShownMessage>& Shown() const { return shown_; }
  bool ShownAny(MessageKind kind) const;
  // Whether Ctrl+C has been pressed since WatchInterrupt.
  bool Interrupted() const;
  // Whether the connection window was opened because the programmer did not answer.
  bool ConnectWindowShown() const { return connectWindowShown_; }

 private:
  bool answerYes_ = false;
  std::optional<std::string> openAnswer_;
  bool showProgress_ = false;
  bool windowShown_ = false;  // between ShowProgressWindow and CloseProgressWindow
  std::string caption_;
  int lastPercent_ = -1;
  std::vector<ShownMessage> shown_;
  bool* cancel_ = nullptr;
  std::function<void()> connectCancel_;
  bool connectWindowShown_ = false;
};

}  // namespace korvia::cli
