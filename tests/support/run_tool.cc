#include "support/run_tool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <thread>

#include "common/system/files.h"
#include "common/system/paths.h"
#include "support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring command_line_argument(std::wstring_view argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = ::CreateFileW(path.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a standard stream");
  return handle;
}

// Starts `binary` in `working_dir` with the creation flags `flags`, its
// standard output and error going to the files "stdout" and "stderr" in
// `capture`; returns the process handle.
HANDLE start_process(const fs::path& binary, const fs::path& working_dir,
                     const RunOptions& options, const TempDir& capture, DWORD flags,
                     DWORD& process_id) {
  if (options.user || options.file_size_limit || !options.ignored_signals.empty()) {
    throw std::logic_error("another user, a file-size limit and signals do not exist on Windows");
  }
  const fs::path program = fs::absolute(binary);
  std::wstring command_line = command_line_argument(program.native());
  for (const auto& argument : options.arguments) {
    const auto wide = common::system::path_from_utf8(argument);
    command_line += L' ' + command_line_argument(wide.native());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritable(capture / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritable(capture / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  const bool started =
      ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                       nullptr, working_dir.c_str(), &startup, &process);
  ::CloseHandle(startup.hStdInput);
  ::CloseHandle(startup.hStdOutput);
  ::CloseHandle(startup.hStdError);
  if (!started) throw std::runtime_error("cannot start " + common::system::path_to_utf8(program));
  ::CloseHandle(process.hThread);
  process_id = process.dwProcessId;
  return process.hProcess;
}

ToolRun collect(HANDLE process, const TempDir& capture) {
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process, &exit_code);
  ToolRun run;
  run.exit_status = static_cast<int>(exit_code);
  run.out = read_file(capture / "stdout");
  run.err = read_file(capture / "stderr");
  return run;
}

}  // namespace

ToolRun run_tool(const fs::path& binary, const fs::path& working_dir, const RunOptions& options) {
  TempDir capture;
  DWORD process_id = 0;
  HANDLE process = start_process(binary, working_dir, options, capture, 0, process_id);
  ::WaitForSingleObject(process, INFINITE);
  ToolRun run = collect(process, capture);
  ::CloseHandle(process);
  return run;
}

RunningTool::RunningTool(const fs::path& binary, const fs::path& working_dir,
                         const RunOptions& options) {
  DWORD process_id = 0;
  process_ = start_process(binary, working_dir, options, capture_,
                           options.own_process_group ? CREATE_NEW_PROCESS_GROUP : 0, process_id);
  pid_ = static_cast<long>(process_id);
}

RunningTool::~RunningTool() {
  if (running()) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
  }
  ::CloseHandle(process_);
}

bool RunningTool::running() { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

ToolRun RunningTool::wait(std::chrono::milliseconds limit) {
  if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
  }
  return collect(process_, capture_);
}

bool running_as_root() { return false; }

std::string log_file_path() { return ".\\log.txt"; }

std::string folder_in_the_way_error() {
  return common::system::IoError::from_os(ERROR_ACCESS_DENIED).display();
}

common::system::ErrorKind folder_in_the_way_kind() { return common::system::ErrorKind::PermissionDenied; }

#else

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
    if (options.user) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
          ::setuid(*options.user) != 0) {
        ::_exit(126);
      }
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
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

common::system::ErrorKind folder_in_the_way_kind() { return common::system::ErrorKind::IsADirectory; }

#endif

std::vector<std::string> log_messages(const std::string& log) {
  constexpr std::size_t PREFIX = sizeof("2023-11-02 07:59:58 ") - 1;
  std::vector<std::string> messages;
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start);
    messages.push_back(line.size() >= PREFIX ? line.substr(PREFIX) : line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return messages;
}

}  // namespace test_support
