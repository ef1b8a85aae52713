// The Agenda tool stopped from outside while it writes the import files of
// thousands of groups: it removes its temporary files, ends as a stopped
// program does on a POSIX system: by the signal, and leaves each import file the earlier one or
// the complete new one.
#include <csignal>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/stop_corpus.h"
#include "support/temp_dir.h"

namespace {

using test_support::AGENDA;
using test_support::each_import_file_earlier_or_new;
using test_support::RunningTool;
using test_support::STOP_GROUPS;
using test_support::STOP_PATIENCE;
using test_support::TempDir;
using test_support::temporary_files;
using test_support::ToolRun;
using test_support::write_stop_corpus;

// Stops the tool (SIGSTOP) at a moment when one of its temporary files exists.
::testing::AssertionResult freeze_while_writing(RunningTool& tool, const TempDir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + STOP_PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!tool.running()) return ::testing::AssertionFailure() << "ended before it was seen writing";
    if (!temporary_files(dir.path()).empty()) {
      tool.freeze();
      if (!temporary_files(dir.path()).empty()) return ::testing::AssertionSuccess();
      tool.thaw();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionFailure()
         << "no temporary file seen in " << STOP_PATIENCE.count() << " s";
}

class StopBySignal : public ::testing::TestWithParam<int> {};

TEST_P(StopBySignal, RemovesTheTemporaryFilesAndEndsByTheSignal) {
  const int signal = GetParam();
  TempDir dir;
  write_stop_corpus(dir, STOP_GROUPS);

  RunningTool tool(AGENDA, dir.path());
  ASSERT_TRUE(freeze_while_writing(tool, dir));
  ::kill(static_cast<pid_t>(tool.pid()), signal);
  tool.thaw();
  const ToolRun run = tool.wait(STOP_PATIENCE);

  EXPECT_EQ(run.signal, signal) << run.err;
  // The log gathered for standard output is shown before the end: the
  // writing pass had begun, and every line is whole.
  EXPECT_NE(run.out.find(" #### Writing files:\n"), std::string::npos);
  EXPECT_TRUE(run.out.ends_with('\n'));
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  int replaced = 0;
  EXPECT_TRUE(each_import_file_earlier_or_new(dir, STOP_GROUPS, replaced));
  EXPECT_LT(replaced, STOP_GROUPS);
}

TEST(IgnoredSignal, StaysIgnoredAndTheRunEndsNormally) {
  constexpr int groups = 100;
  TempDir dir;
  write_stop_corpus(dir, groups);

  RunningTool tool(AGENDA, dir.path(), {.ignored_signals = {SIGHUP}});
  ASSERT_TRUE(freeze_while_writing(tool, dir));
  ::kill(static_cast<pid_t>(tool.pid()), SIGHUP);
  tool.thaw();
  const ToolRun run = tool.wait(STOP_PATIENCE);

  EXPECT_EQ(run.exit_status, 0) << run.err;
  int replaced = 0;
  EXPECT_TRUE(each_import_file_earlier_or_new(dir, groups, replaced));
  EXPECT_EQ(replaced, groups);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

}  // namespace
