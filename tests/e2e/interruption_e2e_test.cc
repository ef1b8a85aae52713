// The Agenda tool stopped from outside while it writes the import files of
// thousands of groups: it removes its temporary files, ends as a stopped
// program does on its system, and leaves each import file the earlier one or
// the complete new one.
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::AGENDA;
using test_support::read_file;
using test_support::RunningTool;
using test_support::TempDir;
using test_support::temporary_files;
using test_support::ToolRun;
using test_support::write_file;

// Enough groups that the writing pass lasts, each file made durable on its own.
constexpr int GROUPS = 3000;
constexpr auto PATIENCE = std::chrono::seconds(60);

std::string client_of(int group) { return std::to_string(100000 + group); }

std::string import_file_name(int group) {
  return "Fehlzeiten_Zusammenfassung_" + client_of(group) + "_11_2023.csv";
}

std::string earlier_content(int group) { return "earlier run " + client_of(group) + "\r\n"; }

std::string new_content(int group) {
  std::string lines;
  for (int employee = 1; employee <= 3; ++employee) {
    lines += client_of(group) + std::to_string(employee) + ";U;01.11.2023;03.11.2023;24,0\r\n";
  }
  return lines;
}

// Per group an export and the import file of an earlier run.
void write_corpus(const TempDir& dir, int groups) {
  for (int group = 0; group < groups; ++group) {
    write_file(dir / ("Export_" + client_of(group) + "_11_2023.csv"), new_content(group));
    write_file(dir / import_file_name(group), earlier_content(group));
  }
}

// Each import file is the earlier one or the new one; counts the new ones.
::testing::AssertionResult each_import_file_earlier_or_new(const TempDir& dir, int groups,
                                                           int& replaced) {
  replaced = 0;
  for (int group = 0; group < groups; ++group) {
    const std::string content = read_file(dir / import_file_name(group));
    if (content == new_content(group)) {
      ++replaced;
    } else if (content != earlier_content(group)) {
      return ::testing::AssertionFailure()
             << import_file_name(group) << " is neither earlier nor new: \"" << content << '"';
    }
  }
  return ::testing::AssertionSuccess();
}

#ifndef _WIN32

// Stops the tool (SIGSTOP) at a moment when one of its temporary files exists.
::testing::AssertionResult freeze_while_writing(RunningTool& tool, const TempDir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!tool.running()) return ::testing::AssertionFailure() << "ended before it was seen writing";
    if (!temporary_files(dir.path()).empty()) {
      tool.freeze();
      if (!temporary_files(dir.path()).empty()) return ::testing::AssertionSuccess();
      tool.thaw();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionFailure() << "no temporary file seen in " << PATIENCE.count() << " s";
}

class StopBySignal : public ::testing::TestWithParam<int> {};

TEST_P(StopBySignal, RemovesTheTemporaryFilesAndEndsByTheSignal) {
  const int signal = GetParam();
  TempDir dir;
  write_corpus(dir, GROUPS);

  RunningTool tool(AGENDA, dir.path());
  ASSERT_TRUE(freeze_while_writing(tool, dir));
  ::kill(static_cast<pid_t>(tool.pid()), signal);
  tool.thaw();
  const ToolRun run = tool.wait(PATIENCE);

  EXPECT_EQ(run.signal, signal) << run.err;
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  int replaced = 0;
  EXPECT_TRUE(each_import_file_earlier_or_new(dir, GROUPS, replaced));
  EXPECT_LT(replaced, GROUPS);
}

TEST(IgnoredSignal, StaysIgnoredAndTheRunEndsNormally) {
  constexpr int groups = 100;
  TempDir dir;
  write_corpus(dir, groups);

  RunningTool tool(AGENDA, dir.path(), {.ignored_signals = {SIGHUP}});
  ASSERT_TRUE(freeze_while_writing(tool, dir));
  ::kill(static_cast<pid_t>(tool.pid()), SIGHUP);
  tool.thaw();
  const ToolRun run = tool.wait(PATIENCE);

  EXPECT_EQ(run.exit_status, 0) << run.err;
  int replaced = 0;
  EXPECT_TRUE(each_import_file_earlier_or_new(dir, groups, replaced));
  EXPECT_EQ(replaced, groups);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

#else  // _WIN32

// Waits until the tool says it puts its first import file in place: the
// writing pass has begun and has thousands of files to go.
::testing::AssertionResult wait_while_writing(RunningTool& tool) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!tool.running()) return ::testing::AssertionFailure() << "ended before it was seen writing";
    if (tool.output_so_far().find("Writing to file ") != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionFailure() << "not seen writing in " << PATIENCE.count() << " s";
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
  write_corpus(dir, GROUPS);
  const bool wine = under_wine();
  if (wine) ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);

  RunningTool tool(AGENDA, dir.path(), {.own_process_group = !wine});
  ASSERT_TRUE(wait_while_writing(tool));
  const bool sent = wine ? ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
                         : ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT,
                                                      static_cast<DWORD>(tool.pid()));
  if (!sent) {
    const std::string why = "no console to send the event through (error " +
                            std::to_string(::GetLastError()) + ")";
    if (std::getenv("QUENVO_IN_A_TERMINAL") != nullptr) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const ToolRun run = tool.wait(PATIENCE);

  EXPECT_EQ(static_cast<unsigned>(run.exit_status), 0xC000013Au) << run.err;
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  int replaced = 0;
  EXPECT_TRUE(each_import_file_earlier_or_new(dir, GROUPS, replaced));
  EXPECT_LT(replaced, GROUPS);
}

#endif  // _WIN32

}  // namespace
