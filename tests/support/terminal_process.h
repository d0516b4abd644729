// A program started in the background with its standard error on a pseudo-terminal, so it
// draws what it shows a person at a terminal (progress lines), and its standard output in a
// file. A test waits on what the program shows, stops and continues it, signals it and
// collects its end; nothing waits a fixed time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace korvia::testing {

class TerminalProcess {
 public:
  TerminalProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::string& outPath) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    // Held open here too, so the terminal stays up whatever the program does with its end.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, name, O_RDWR | O_NOCTTY, 0);
    SpawnWords words(argv, environment);
    if (words.Spawn(pid_, actions) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TerminalProcess() {
    if (pid_ > 0 && !Ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Everything the program wrote to standard error so far, terminal line endings as they came.
  const std::string& Err() const { return err_; }

  // Reads standard error until `seen` holds for what came so far; false when the program ended
  // or `limitMs` passed first.
  bool WaitFor(const std::function<bool(const std::string&)>& seen, int limitMs) {
    const int64_t end = NowMs() + limitMs;
    for (;;) {
      if (seen(err_)) return true;
      if (Ended()) {
        while (ReadSome(0)) {
        }
        return seen(err_);
      }
      if (NowMs() >= end) return false;
      ReadSome(50);
    }
  }

  // Stops the program (SIGSTOP) and, once it is stopped, takes in everything it had written;
  // false when it ended first.
  bool Freeze() {
    int status = 0;
    if (Ended() || kill(pid_, SIGSTOP) != 0 || waitpid(pid_, &status, WUNTRACED) != pid_) {
      return false;
    }
    if (!WIFSTOPPED(status)) {
      status_ = status;
      ended_ = true;
      return false;
    }
    while (ReadSome(0)) {
    }
    return true;
  }
  // Sends `signal`, then lets a frozen program go on (SIGCONT): the signal is the first thing
  // it handles.
  void SignalAndContinue(int signal) {
    if (Ended()) return;
    kill(pid_, signal);
    kill(pid_, SIGCONT);
  }

  // Waits for the end, reading standard error meanwhile; the exit code, or -1 when the program
  // did not exit by itself (a signal ended it, or it was still running after `limitMs` and was
  // killed).
  int Wait(int limitMs) {
    const int64_t end = NowMs() + limitMs;
    while (!Ended()) {
      if (NowMs() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
        killed_ = true;
        break;
      }
      ReadSome(50);
    }
    while (ReadSome(0)) {
    }
    return !killed_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  static int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  // Reads what standard error holds, waiting up to `ms` for it; false when nothing came. The
  // read comes first: a read of the terminal takes in what the program wrote just before,
  // which a poll may not see yet.
  bool ReadSome(int ms) {
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0 && ms > 0) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, ms) > 0) n = read(master_, buffer, sizeof buffer);
    }
    if (n <= 0) return false;
    err_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // A program that never started has ended; waitpid is never asked about another child.
  bool Ended() {
    if (pid_ <= 0) return true;
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  bool killed_ = false;
  int status_ = 0;
  std::string err_;
};

}  // namespace korvia::testing
