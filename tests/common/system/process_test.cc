#include "common/system/process.h"

#include <gtest/gtest.h>

namespace common::system {
namespace {

TEST(ProcessIsRunning, ThisProcessRuns) { EXPECT_TRUE(process_is_running(process_id())); }

// No tool ever writes a temporary file under the id 0; on POSIX systems a
// check of it would ask about this process's own group instead.
TEST(ProcessIsRunning, NoProcessHasTheIdZero) { EXPECT_FALSE(process_is_running(0)); }

}  // namespace
}  // namespace common::system
