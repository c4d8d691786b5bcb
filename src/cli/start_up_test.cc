#include "cli/start_up.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dorv {
namespace {

// In a child, so that this process stays dumpable and keeps its signals.
TEST(StartUp, LeavesTheProcessNonDumpableUnlessTheBuildKeepsIt) {
  ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0L, 0L, 0L, 0L), 1) << "a test process starts dumpable";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    (void)start_up();
    _exit(prctl(PR_GET_DUMPABLE, 0L, 0L, 0L, 0L));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kKeepsDumpable ? 1 : 0);
}

}  // namespace
}  // namespace dorv
