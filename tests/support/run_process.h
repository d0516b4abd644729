// Runs a program to completion and collects its exit code, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/paths.h"

extern char** environ;

namespace korvia::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  bool killed = false;  // still running at the time limit, and stopped then
};

// The argument and environment arrays of a program to start: `environment` entries
// ("NAME=value") are added to this process's environment.
class SpawnWords {
 public:
  SpawnWords(std::vector<std::string> argv, const std::vector<std::string>& environment)
      : args_(std::move(argv)) {
    for (char** e = environ; *e != nullptr; ++e) env_.emplace_back(*e);
    env_.insert(env_.end(), environment.begin(), environment.end());
    for (std::string& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
    for (std::string& a : args_) argp_.push_back(a.data());
    argp_.push_back(nullptr);
  }
  SpawnWords(const SpawnWords&) = delete;
  SpawnWords& operator=(const SpawnWords&) = delete;

  // posix_spawn's result.
  int Spawn(pid_t& pid, const posix_spawn_file_actions_t& actions) {
    return posix_spawn(&pid, argp_[0], &actions, nullptr, argp_.data(), envp_.data());
  }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argp_;
  std::vector<char*> envp_;
};

// `environment` entries ("NAME=value") are added to this process's environment.
// With `timeLimitMs` above 0 a program still running after that long is killed.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment = {},
                                int timeLimitMs = 0) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  SpawnWords words(argv, environment);
  pid_t pid = 0;
  ProcessResult result;
  const int spawned = words.Spawn(pid, actions);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = "cannot start " + argv[0];
    return result;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  while (open > 0) {
    int wait = -1;
    if (timeLimitMs > 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long elapsed =
          (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
      if (elapsed >= timeLimitMs) {
        if (!result.killed) kill(pid, SIGKILL);
        result.killed = true;
        wait = -1;
      } else {
        wait = static_cast<int>(timeLimitMs - elapsed);
      }
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) break;
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace korvia::testing
