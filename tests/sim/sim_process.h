// Runs korvia-sim (from the program directory) as a child process for a test and stops it again,
// and makes pseudo-terminals whose other end nobody answers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace korvia::testing {

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    const std::string program = BinDir() + "/korvia-sim";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string errPath = (scratch_.Path() / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The first line is the terminal's path; wait for it 20 s at most (a loaded machine may
    // take seconds to start a program).
    std::string line;
    for (;;) {
      pollfd ready{out[0], POLLIN, 0};
      if (poll(&ready, 1, 20000) <= 0) break;
      char c;
      if (read(out[0], &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    close(out[0]);
    path_ = line;
  }
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Started() const { return pid_ > 0 && !path_.empty(); }
  const std::string& Path() const { return path_; }

  // Stops the simulator (SIGTERM) and returns its exit code; -1 when it did not exit normally.
  int Stop() {
    if (pid_ <= 0) return exitCode_;
    kill(pid_, SIGTERM);
    return Wait();
  }
  // Waits for the simulator to end by itself.
  int Wait() {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
  }
  std::string Stderr() const {
    std::ifstream in(scratch_.Path() / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir scratch_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string path_;
};

// A pseudo-terminal pair: the test holds the master; Path() is the slave a program opens. The
// slave is held open too, so the line stays up between two users.
class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings;
    if (slave_ >= 0 && tcgetattr(slave_, &settings) == 0) {
      cfmakeraw(&settings);
      tcsetattr(slave_, TCSANOW, &settings);
    }
  }
  ~PtyPair() { Close(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& Path() const { return path_; }
  int Master() const { return master_; }
  int Slave() const { return slave_; }

  // Hangs the line up: the program's end sees the device go away.
  void Close() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }

  void Send(const std::string& bytes) const {
    if (write(master_, bytes.data(), bytes.size()) < 0) return;
  }
  // What the program sent, waiting up to `ms` for the first byte.
  std::string Receive(int ms = 1000) const {
    std::string got;
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, got.empty() ? ms : 20) > 0) {
      char buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// Sets environment variables for the life of a test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.has_value) {
        setenv(it->first.c_str(), it->second.value.c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
  }
  // No default device scan and no COM port overridden: only what the test maps exists.
  void IsolateSerialPorts() {
    Set("KORVIA_COM_SCAN", "0");
    for (int n = 1; n <= 32; ++n) Unset("KORVIA_COM" + std::to_string(n));
  }

 private:
  struct Old {
    bool has_value = false;
    std::string value;
  };
  void Remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, Old{value != nullptr, value != nullptr ? value : ""});
  }
  std::vector<std::pair<std::string, Old>> saved_;
};

}  // namespace korvia::testing
