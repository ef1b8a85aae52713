// Runs a built tool as a child process in a given folder and collects what it
// printed, for end-to-end tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/io_error.h"

namespace test_support {

struct ToolRun {
  int exit_status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::vector<std::string> arguments;
  // Run as this user and group (needs root), e.g. 65534 for nobody. Not on
  // Windows.
  std::optional<unsigned> user;
  // Largest file the tool may write (RLIMIT_FSIZE); SIGXFSZ is ignored. Not
  // on Windows.
  std::optional<unsigned long> file_size_limit;
};

ToolRun run_tool(const std::filesystem::path& binary, const std::filesystem::path& working_dir,
                 const RunOptions& options = {});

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
common::ErrorKind folder_in_the_way_kind();

// The log lines without their "YYYY-MM-DD HH:MM:SS " prefix.
std::vector<std::string> log_messages(const std::string& log);

}  // namespace test_support
