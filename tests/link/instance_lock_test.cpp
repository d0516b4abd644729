#include "link/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace korvia {
namespace {

// Asks a separate process whether it can take the lock.
bool OtherProcessCanAcquire(const std::string& name) {
  const pid_t child = fork();
  if (child == 0) {
    InstanceLock lock;
    _exit(lock.Acquire(name) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceLock, HeldAcrossProcessesUntilReleased) {
  testing::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::string name = "KorviaLockTest";
  EXPECT_EQ(InstanceLock::PathFor(name), runtime.Dir() + name + ".lock");
  {
    InstanceLock lock;
    ASSERT_TRUE(lock.Acquire(name));
    EXPECT_TRUE(lock.Held());
    EXPECT_FALSE(OtherProcessCanAcquire(name));
  }
  EXPECT_TRUE(OtherProcessCanAcquire(name));
}

TEST(InstanceLock, FallsBackToTmpWithoutARuntimeDirectory) {
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLock::PathFor("K"), "/tmp/K-" + std::to_string(getuid()) + ".lock");
}

}  // namespace
}  // namespace korvia
