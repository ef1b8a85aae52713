// POSIX systems: the tool as a child process, started with fork and execv.
#include "support/run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Starts `binary` in `working_dir`, its standard output and error going to
// the files "stdout" and "stderr" in `capture`.
pid_t start_child(const fs::path& binary, const fs::path& working_dir, const RunOptions& options,
                  const TempDir& capture) {
  const fs::path out_path = capture / "stdout";
  const fs::path err_path = capture / "stderr";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(working_dir.c_str()) != 0) ::_exit(126);
    for (const int signal : options.ignored_signals) ::signal(signal, SIG_IGN);
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.user) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
          ::setuid(*options.user) != 0) {
        ::_exit(126);
      }
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& argument : options.arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

ToolRun collect(int wait_status, const TempDir& capture) {
  ToolRun run;
  if (WIFEXITED(wait_status)) {
    run.exit_status = WEXITSTATUS(wait_status);
  } else {
    run.signal = WTERMSIG(wait_status);
    run.exit_status = 128 + *run.signal;
  }
  run.out = read_file(capture / "stdout");
  run.err = read_file(capture / "stderr");
  return run;
}

}  // namespace

ToolRun run_tool(const fs::path& binary, const fs::path& working_dir, const RunOptions& options) {
  TempDir capture;
  const pid_t pid = start_child(binary, working_dir, options, capture);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return collect(status, capture);
}

RunningTool::RunningTool(const fs::path& binary, const fs::path& working_dir,
                         const RunOptions& options)
    : pid_(start_child(binary, working_dir, options, capture_)) {}

RunningTool::~RunningTool() {
  if (wait_status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

bool RunningTool::running() {
  int status = 0;
  if (!wait_status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) wait_status_ = status;
  return !wait_status_;
}

void RunningTool::freeze() {
  if (wait_status_) return;
  ::kill(pid_, SIGSTOP);
  int status = 0;
  if (::waitpid(pid_, &status, WUNTRACED) == pid_ && !WIFSTOPPED(status)) wait_status_ = status;
}

void RunningTool::thaw() {
  if (!wait_status_) ::kill(pid_, SIGCONT);
}

void RunningTool::kill() {
  if (!wait_status_) ::kill(pid_, SIGKILL);
}

ToolRun RunningTool::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!wait_status_) {
    ::kill(pid_, SIGKILL);
    ::kill(pid_, SIGCONT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    wait_status_ = status;
  }
  return collect(*wait_status_, capture_);
}

bool running_as_root() { return ::geteuid() == 0; }

std::string log_file_path() { return "./log.txt"; }

std::string folder_in_the_way_error() { return "Is a directory (os error 21)"; }

common::system::ErrorKind folder_in_the_way_kind() {
  return common::system::ErrorKind::IsADirectory;
}

}  // namespace test_support
