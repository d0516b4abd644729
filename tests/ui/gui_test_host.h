// The real Qt host with its message boxes replaced by a script, so window tests run unattended.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/qt_host.h"

namespace korvia::testing {

class GuiTestHost : public QtHost {
 public:
  bool ShowMessageBox(MessageKind kind, const std::string& text) override {
    shown.emplace_back(kind, text);
    if (kind != MessageKind::Question || answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool AcquireInstanceLock(const std::string&) override { return true; }
  // The open dialog answers from `openNames`, cancelled when it is empty.
  std::optional<std::string> AskOpenFileName(const std::string&) override {
    if (openNames.empty()) return std::nullopt;
    std::string name = openNames.front();
    openNames.pop_front();
    return name;
  }
  bool OpenWithDesktop(const std::string& path) override {
    opened.push_back(path);
    return true;
  }

  std::vector<std::pair<MessageKind, std::string>> shown;
  std::deque<bool> answers;
  std::deque<std::string> openNames;
  std::vector<std::string> opened;
};

}  // namespace korvia::testing
