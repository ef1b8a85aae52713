// A Windows console decodes bytes with its code page, and a line written
// byte by byte splits every multi-byte character. Text for a console goes
// through WriteConsoleW as UTF-16 instead, and the code page is never
// changed, so no way a run ends can leave the user's console altered.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/system/console.h"
#include "common/system/win32/wide.h"

namespace common::system::console {

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

std::expected<void, IoError> write_to_console(HANDLE console, std::string_view text) {
  const std::wstring wide = wide_from_utf8(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    // Large writes to a console can fail for want of its buffer space.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
    DWORD written = 0;
    if (!::WriteConsoleW(console, rest.data(), chunk, &written, nullptr) || written == 0) {
      return std::unexpected(IoError::last_os_error());
    }
    rest.remove_prefix(written);
  }
  return {};
}

ConsoleFacts current_facts() {
  DWORD processes[2];
  ConsoleFacts facts;
  facts.attached_processes = ::GetConsoleProcessList(processes, 2);
  const HWND window = ::GetConsoleWindow();
  facts.window_visible = window != nullptr && ::IsWindowVisible(window);
  facts.streams_redirected = !is_console(::GetStdHandle(STD_INPUT_HANDLE)) ||
                             !is_console(::GetStdHandle(STD_OUTPUT_HANDLE)) ||
                             !is_console(::GetStdHandle(STD_ERROR_HANDLE));
  return facts;
}

bool is_enter_down(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
         record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN;
}

void wait_for_enter(HANDLE input, Pause pause) {
  // Keys pressed while the tool ran do not count.
  ::FlushConsoleInputBuffer(input);
  const ULONGLONG limit = std::chrono::milliseconds(PAUSE_LIMIT).count();
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    DWORD timeout = INFINITE;
    if (pause == Pause::UpToLimit) {
      const ULONGLONG waited = ::GetTickCount64() - start;
      if (waited >= limit) return;
      timeout = static_cast<DWORD>(limit - waited);
    }
    if (::WaitForSingleObject(input, timeout) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[16];
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, records, 16, &read)) return;
    for (DWORD i = 0; i < read; ++i) {
      if (is_enter_down(records[i])) return;
    }
  }
}

// A file or a pipe: the bytes in one WriteFile where the system takes them
// whole, past the C runtime's buffer, which would split a block.
std::expected<void, IoError> write_to_file(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(IoError::last_os_error());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

std::expected<void, IoError> write_text(std::FILE* stream, std::string_view text) {
  std::fflush(stream);  // nothing may overtake what the stream still holds
  const HANDLE handle = handle_of(stream);
  if (is_console(handle)) return write_to_console(handle, text);
  return write_to_file(handle, text);
}

bool is_terminal(std::FILE* stream) { return is_console(handle_of(stream)); }

void use_binary_output() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

void pause_if_own_window(Pause pause) {
  if (!should_pause(current_facts())) return;
  (void)write_text(stdout, PAUSE_PROMPT);
  wait_for_enter(::GetStdHandle(STD_INPUT_HANDLE), pause);
}

}  // namespace common::system::console
