// The command line's Host: messages go to stderr with their exact text, questions are answered
// by --yes or --no (default no), and nothing waits for a person.
#pragma once

#include <string>
#include <vector>

#include "app/host.h"

namespace korvia::cli {

class CliHost : public Host {
 public:
  void SetAnswer(bool yes) { answerYes_ = yes; }
  // Progress lines on stderr; only when stderr is a terminal.
  void SetShowProgress(bool show) { showProgress_ = show; }

  void PlaySound(MessageKind kind) override { (void)kind; }
  bool ShowMessageBox(MessageKind kind, const std::string& text) override;
  void MessageSuppressed(MessageKind kind, const std::string& text) override;
  void ProcessMessages() override {}
  int64_t NowMilliseconds() override;
  void ShowProgressWindow(ProgressWindow window, const std::string& caption) override;
  void SetProgressCaption(const std::string& caption) override;
  void SetProgressPosition(int percent) override;
  void CloseProgressWindow() override;

  // Every message shown, in order, as "Error: text" style lines.
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  bool answerYes_ = false;
  bool showProgress_ = false;
  std::string caption_;
  int lastPercent_ = -1;
  std::vector<std::string> messages_;
};

}  // namespace korvia::cli
