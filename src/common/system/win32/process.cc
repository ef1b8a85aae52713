#include "common/system/process.h"

#include <windows.h>

namespace common::system {

unsigned long process_id() { return ::GetCurrentProcessId(); }

bool process_is_running(unsigned long id) {
  // On Windows an unsigned long is a DWORD, as a process id is.
  if (id == 0) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // ERROR_INVALID_PARAMETER: no process has this id. Any other failure
  // (access denied to a process of another user) means one has.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended lives on as an object while a handle to it is
  // open; its exit code tells. One that ended with the code STILL_ACTIVE
  // (259) counts as running.
  DWORD exit_code = 0;
  const bool running = !::GetExitCodeProcess(process, &exit_code) || exit_code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

std::tm local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_s(&tm, &seconds);
  return tm;
}

}  // namespace common::system
