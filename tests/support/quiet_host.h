// A Host without windows for fuzzers and benchmarks: no sounds, messages dropped (or echoed to
// stderr), every question answered the same way, and a real monotonic clock.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "app/host.h"

namespace korvia::testing {

class QuietHost : public Host {
 public:
  void PlaySound(MessageKind) override {}
  bool ShowMessageBox(MessageKind kind, const std::string& text) override {
    if (echo) std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
    return kind == MessageKind::Question && answerYes;
  }
  void ProcessMessages() override {}
  int64_t NowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  bool answerYes = false;
  bool echo = false;
};

}  // namespace korvia::testing
