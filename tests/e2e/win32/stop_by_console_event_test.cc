// The Agenda tool stopped from outside while it writes the import files of
// thousands of groups: it removes its temporary files, ends as a stopped
// program does on Windows: with exit code 0xC000013A, and leaves each import file the earlier one
// or the complete new one.
#include <windows.h>

#include <chrono>
#include <cstdlib>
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

// Waits until the tool says it puts its first import file in place: the
// writing pass has begun and has thousands of files to go.
::testing::AssertionResult wait_while_writing(RunningTool& tool) {
  const auto deadline = std::chrono::steady_clock::now() + STOP_PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!tool.running()) return ::testing::AssertionFailure() << "ended before it was seen writing";
    if (tool.output_so_far().find("Writing to file ") != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionFailure() << "not seen writing in " << STOP_PATIENCE.count() << " s";
}

// Without a console (a test run whose streams are pipes and files), no
// console event can be sent.
bool has_console() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Windows sends Ctrl+Break to the tool's process group of its own. Wine sends
// only Ctrl+C, which a group of its own turns off, so there the tool is in the
// test's group, the event goes to that group, and the test ignores it. Wine
// delivers it only in a terminal: the test skips without one, unless
// QUENVO_IN_A_TERMINAL says it runs in one, as `make test-windows` runs it
// (WindowsStop.CtrlCInATerminal in tests/CMakeLists.txt).
TEST(StopByConsoleEvent, RemovesTheTemporaryFilesAndEndsAsInterrupted) {
  if (!has_console() && std::getenv("QUENVO_IN_A_TERMINAL") == nullptr) {
    GTEST_SKIP() << "no console to send the event through";
  }
  TempDir dir;
  write_stop_corpus(dir, STOP_GROUPS);
  const bool wine = under_wine();
  if (wine) ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);

  RunningTool tool(AGENDA, dir.path(), {.own_process_group = !wine});
  ASSERT_TRUE(wait_while_writing(tool));
  const bool sent =
      wine ? ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
           : ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(tool.pid()));
  if (!sent) {
    const std::string why =
        "no console to send the event through (error " + std::to_string(::GetLastError()) + ")";
    if (std::getenv("QUENVO_IN_A_TERMINAL") != nullptr) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const ToolRun run = tool.wait(STOP_PATIENCE);

  EXPECT_EQ(static_cast<unsigned>(run.exit_status), 0xC000013Au) << run.err;
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  int replaced = 0;
  EXPECT_TRUE(each_import_file_earlier_or_new(dir, STOP_GROUPS, replaced));
  EXPECT_LT(replaced, STOP_GROUPS);
}

}  // namespace
