#include "common/system/process.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include <gtest/gtest.h>

namespace common::system {
namespace {

// A child that has ended: running while it is a zombie (its id is still
// taken), no longer once it is reaped.
TEST(ProcessIsRunning, AChildThatEndedRunsUntilItIsReaped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  // Waits for the end without reaping it.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(process_is_running(static_cast<unsigned long>(child)));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(process_is_running(static_cast<unsigned long>(child)));
}

// The first process runs whoever asks; an id no pid_t can hold never does.
TEST(ProcessIsRunning, TellsOtherProcessesAndImpossibleIds) {
  EXPECT_TRUE(process_is_running(1));
  EXPECT_FALSE(
      process_is_running(static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) + 1));
}

}  // namespace
}  // namespace common::system
