// A Host for tests: records every message and sound, answers questions from a queue (No when
// the queue is empty), and keeps a clock the test can move.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/host.h"

namespace korvia::testing {

struct ShownMessage {
  MessageKind kind;
  std::string text;
  bool operator==(const ShownMessage&) const = default;
};

class ScriptedHost : public Host {
 public:
  void PlaySound(MessageKind kind) override { sounds.push_back(kind); }
  bool ShowMessageBox(MessageKind kind, const std::string& text) override {
    messages.push_back({kind, text});
    if (kind != MessageKind::Question || answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void MessageSuppressed(MessageKind kind, const std::string& text) override {
    suppressed.push_back({kind, text});
  }
  void ProcessMessages() override {
    ++processed;
    now += tickPerProcess;
  }
  int64_t NowMilliseconds() override { return now; }
  bool AcquireInstanceLock(const std::string& name) override {
    lockRequests.push_back(name);
    return lockAvailable;
  }
  std::optional<std::string> AskOpenFileName(const std::string&) override {
    if (openNames.empty()) return std::nullopt;
    std::string name = openNames.front();
    openNames.pop_front();
    return name;
  }
  std::optional<std::string> AskSaveFileName(const std::string& title,
                                             const std::string&) override {
    saveTitles.push_back(title);
    if (saveNames.empty()) return std::nullopt;
    std::string name = saveNames.front();
    saveNames.pop_front();
    return name;
  }
  void ShowProgressWindow(ProgressWindow, const std::string& caption) override {
    captions.push_back(caption);
    progressShown = true;
  }
  void SetProgressCaption(const std::string& caption) override { captions.push_back(caption); }
  void SetProgressPosition(int percent) override { progress.push_back(percent); }
  void CloseProgressWindow() override { progressShown = false; }
  void ShowMainWindow() override { mainWindowShown = true; }
  void CloseMainWindow() override { mainWindowClosed = true; }
  void EnableWindows(bool enabled) override { windowsEnabled = enabled; }
  void MemoryCaptionChanged(const std::string& caption) override { memoryCaption = caption; }
  void MainTitleChanged(const std::string& title) override { mainTitle = title; }
  void DeviceDescriptionLoaded() override { ++deviceLoads; }
  void ZeroCounters() override { ++counterResets; }

  // Texts of the messages of one kind, in order.
  std::vector<std::string> Texts(MessageKind kind) const {
    std::vector<std::string> texts;
    for (const auto& message : messages) {
      if (message.kind == kind) texts.push_back(message.text);
    }
    return texts;
  }

  std::vector<ShownMessage> messages;
  std::vector<ShownMessage> suppressed;
  std::vector<MessageKind> sounds;
  std::deque<bool> answers;
  std::deque<std::string> openNames;
  std::deque<std::string> saveNames;
  std::vector<std::string> saveTitles;
  std::vector<std::string> lockRequests;
  std::vector<std::string> captions;
  std::vector<int> progress;
  bool lockAvailable = true;
  bool progressShown = false;
  bool mainWindowShown = false;
  bool mainWindowClosed = false;
  bool windowsEnabled = true;
  std::string memoryCaption;
  std::string mainTitle;
  int deviceLoads = 0;
  int counterResets = 0;
  int processed = 0;
  int64_t now = 0;
  int64_t tickPerProcess = 1;
};

// A scripted host on the real clock, as the command line runs: events need no processing. For
// tests that wait on real serial lines.
class ClockHost : public ScriptedHost {
 public:
  ClockHost() : start_(std::chrono::steady_clock::now()) {}
  void ProcessMessages() override { ++processed; }
  int64_t NowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace korvia::testing
