// Runs a built tool as a child process in a given folder and collects what it
// printed, for end-to-end tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/system/io_error.h"
#include "support/temp_dir.h"

namespace test_support {

// The exit status of a tool ended by RunningTool::kill(): 128 + SIGKILL, as a
// POSIX shell shows it, and the exit code the test gives it on Windows.
inline constexpr int KILLED_STATUS = 137;

struct ToolRun {
  int exit_status = -1;       // 128 + the signal for a POSIX process ended by one
  std::optional<int> signal;  // the signal that ended a POSIX process
  std::string out;            // standard output
  std::string err;            // standard error
};

// Every member has an initializer, so that designated initializers may name
// only what a test sets (GCC 12 warns about the others otherwise).
struct RunOptions {
  std::vector<std::string> arguments = {};
  // Run as this user and group (needs root), e.g. 65534 for nobody. Not on
  // Windows.
  std::optional<unsigned> user = {};
  // Largest file the tool may write (RLIMIT_FSIZE); SIGXFSZ is ignored. Not
  // on Windows.
  std::optional<unsigned long> file_size_limit = {};
  // Largest address space of the tool (RLIMIT_AS), in bytes: a machine
  // with that much memory, where a request beyond it fails. Not on Windows.
  std::optional<unsigned long> address_space_limit = {};
  // Signals the tool starts with ignored, as under nohup. Not on Windows.
  std::vector<int> ignored_signals = {};
  // Windows: a console process group of its own, where Ctrl+C is off and
  // Ctrl+Break reaches the tool alone. Otherwise it is in the test's group.
  bool own_process_group = false;
};

ToolRun run_tool(const std::filesystem::path& binary, const std::filesystem::path& working_dir,
                 const RunOptions& options = {});

// A tool started as a child process that the test may stop from outside. A
// child still running when the object goes away is killed.
class RunningTool {
 public:
  RunningTool(const std::filesystem::path& binary, const std::filesystem::path& working_dir,
              const RunOptions& options = {});
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  long pid() const { return pid_; }
  // False once the child has ended.
  bool running();
  // What the child has written to standard output so far.
  std::string output_so_far() const;
  // Stops the child where it is and waits until it has stopped (or ended),
  // and lets it go on: SIGSTOP and SIGCONT on POSIX systems, every thread of
  // the process suspended and resumed on Windows.
  void freeze();
  void thaw();
  // Ends the child at once, frozen or not, without a chance to clean up, as
  // a crash or a power cut does: SIGKILL on POSIX systems, TerminateProcess
  // on Windows. wait() then gives KILLED_STATUS.
  void kill();
  // Waits for the end, at most `limit`; a child still running then is
  // killed (by SIGKILL on POSIX systems, with exit code 1 on Windows).
  ToolRun wait(std::chrono::milliseconds limit);

 private:
  TempDir capture_;
  long pid_ = -1;
  std::optional<int> wait_status_;
  void* process_ = nullptr;    // Windows: the process's HANDLE
  std::vector<void*> frozen_;  // Windows: the HANDLEs of the threads suspended
};

// True when the tests run as root: file permissions then stop nobody unless
// the tool runs as another user. Never on Windows, which has no such user.
bool running_as_root();
inline constexpr unsigned NOBODY = 65534;

// The log file as the tool names it in its notices: "./log.txt", and
// ".\log.txt" on Windows.
std::string log_file_path();
// The display text of the error a tool meets where a folder stands at the
// name of a file it writes.
std::string folder_in_the_way_error();
common::system::ErrorKind folder_in_the_way_kind();

// The log lines without their "YYYY-MM-DD HH:MM:SS " prefix.
std::vector<std::string> log_messages(const std::string& log);

}  // namespace test_support
