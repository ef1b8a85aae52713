/*
 * Shows UTF-8 on a Windows console while a Session lives and keeps a window open that would close
 * with the program. pause_if_own_window collects the facts, lets should_pause judge them, then
 * prompts and waits. Elsewhere the Session members do nothing.
 */
#include "common/console.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace common::console {

bool should_pause(const ConsoleFacts& facts) {
  return facts.attached_processes == 1 && facts.window_visible && !facts.streams_redirected;
}

#ifdef _WIN32

namespace {

bool is_console(DWORD stream) {
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, so its success marks a real console.
  return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

ConsoleFacts current_facts() {
  // Two slots suffice: the call returns the full count even when the array is too small, so a
  // shell plus this program gives 2 and prevents the pause.
  DWORD processes[2];
  ConsoleFacts facts;
  facts.attached_processes = ::GetConsoleProcessList(processes, 2);
  const HWND window = ::GetConsoleWindow();
  facts.window_visible = window != nullptr && ::IsWindowVisible(window);
  facts.streams_redirected = !is_console(STD_INPUT_HANDLE) || !is_console(STD_OUTPUT_HANDLE) ||
                             !is_console(STD_ERROR_HANDLE);
  return facts;
}

bool is_enter_down(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
         record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN;
}

void wait_for_enter(HANDLE input) {
  // Keys pressed while the tool ran do not count.
  ::FlushConsoleInputBuffer(input);
  const ULONGLONG limit = std::chrono::milliseconds(PAUSE_LIMIT).count();
  const ULONGLONG start = ::GetTickCount64();
  // Mouse, focus and key-up events also end a wait, so each round gets only the time left: after
  // 20000 ms of 60000, the next waits at most 40000.
  for (ULONGLONG waited = 0; waited < limit; waited = ::GetTickCount64() - start) {
    if (::WaitForSingleObject(input, static_cast<DWORD>(limit - waited)) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[16];
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, records, 16, &read)) return;
    for (DWORD i = 0; i < read; ++i) {
      if (is_enter_down(records[i])) return;
    }
  }
}

}  // namespace

Session::Session() {
  if (!is_console(STD_OUTPUT_HANDLE)) return;
  const UINT current = ::GetConsoleOutputCP();
  // Remembered only after a successful switch; 0 tells the destructor to restore nothing.
  if (current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) previous_code_page_ = current;
}

Session::~Session() {
  if (previous_code_page_ != 0) ::SetConsoleOutputCP(previous_code_page_);
}

void Session::pause_if_own_window() const {
  if (!should_pause(current_facts())) return;
  std::fwrite(PAUSE_PROMPT.data(), 1, PAUSE_PROMPT.size(), stdout);
  std::fflush(stdout);
  wait_for_enter(::GetStdHandle(STD_INPUT_HANDLE));
}

#else

Session::Session() = default;
Session::~Session() = default;
void Session::pause_if_own_window() const {}

#endif

}  // namespace common::console
