// The system runs a console control handler on a thread of its own. It ends
// the process with TerminateProcess: ExitProcess would run destructors and
// other threads' locks could make them wait for good. The temporary files
// are opened with FILE_SHARE_DELETE, so that they can be removed while the
// writing thread still holds them; they go once the process's handles close.
#include "common/system/interruption.h"

#include <windows.h>

#include "common/system/gathered_output.h"
#include "common/system/temporary_files.h"

namespace common::system::interruption {

namespace {

// What the system's own handler ends a process with on Ctrl+C.
constexpr UINT INTERRUPTED = 0xC000013A;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI on_console_event(DWORD) {
  temporary_files::remove_all_and_keep_locked();
  // The log gathered so far is shown, as each line was before it came to be
  // gathered.
  (void)standard_output().write_out();
  ::TerminateProcess(::GetCurrentProcess(), INTERRUPTED);
  return TRUE;
}

}  // namespace

void stop_cleanly() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace common::system::interruption
