// Windows: the tool as a process of its own, started with CreateProcessW.
#include "support/run_tool.h"

#include <windows.h>
// After windows.h, which declares what it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>

#include "common/system/paths.h"
#include "support/temp_dir.h"

namespace test_support {

namespace fs = std::filesystem;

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
  HANDLE handle =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a standard stream");
  return handle;
}

// Starts `binary` in `working_dir` with the creation flags `flags`, its
// standard output and error going to the files "stdout" and "stderr" in
// `capture`; returns the process handle.
HANDLE start_process(const fs::path& binary, const fs::path& working_dir, const RunOptions& options,
                     const TempDir& capture, DWORD flags, DWORD& process_id) {
  if (options.user || options.file_size_limit || options.address_space_limit ||
      !options.ignored_signals.empty()) {
    throw std::logic_error(
        "another user, a file-size or address-space limit and signals do not exist on Windows");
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
      ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       working_dir.c_str(), &startup, &process);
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
  thaw();
  ::CloseHandle(process_);
}

namespace {

// The ids of the threads that process `id` runs now.
std::vector<DWORD> threads_of(DWORD id) {
  std::vector<DWORD> threads;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (bool more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == id) threads.push_back(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
  return threads;
}

}  // namespace

void RunningTool::freeze() {
  // A thread suspended starts no other, so once a look finds none that is
  // not suspended yet, the process is.
  std::vector<DWORD> suspended;
  for (bool found = true; found && running();) {
    found = false;
    for (const DWORD id : threads_of(static_cast<DWORD>(pid_))) {
      if (std::find(suspended.begin(), suspended.end(), id) != suspended.end()) continue;
      const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
      if (thread == nullptr) continue;  // ended meanwhile
      suspended.push_back(id);
      if (::SuspendThread(thread) == static_cast<DWORD>(-1)) {
        ::CloseHandle(thread);
        continue;
      }
      // SuspendThread only asks; the thread's context is at hand once it
      // has stopped.
      CONTEXT context{};
      context.ContextFlags = CONTEXT_CONTROL;
      ::GetThreadContext(thread, &context);
      frozen_.push_back(thread);
      found = true;
    }
  }
}

void RunningTool::thaw() {
  for (void* thread : frozen_) {
    ::ResumeThread(thread);
    ::CloseHandle(thread);
  }
  frozen_.clear();
}

void RunningTool::kill() {
  if (running()) {
    ::TerminateProcess(process_, KILLED_STATUS);
    ::WaitForSingleObject(process_, INFINITE);
  }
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

common::system::ErrorKind folder_in_the_way_kind() {
  return common::system::ErrorKind::PermissionDenied;
}

}  // namespace test_support
