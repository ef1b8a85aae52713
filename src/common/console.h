// The console a tool runs in. On Windows a console on standard output shows
// UTF-8 for the run, and a run started by double-click waits for Enter before
// its window closes; elsewhere nothing happens here.
#pragma once

#include <chrono>
#include <string_view>

namespace common::console {

// What decides whether a run ends with a pause.
struct ConsoleFacts {
  unsigned attached_processes = 0;  // processes using the console, this one included
  bool window_visible = false;
  bool streams_redirected = false;  // standard input, output or error is not the console
};

// True when the console was made for this program alone (as for a
// double-click) and the user sees it and can answer: the window would close
// with the program, taking the log and the error report with it.
bool should_pause(const ConsoleFacts& facts);

inline constexpr std::string_view PAUSE_PROMPT = "Press Enter to close this window.\n";
inline constexpr std::chrono::seconds PAUSE_LIMIT{60};

// While it lives, a console on standard output uses the UTF-8 code page; the
// code page it had before comes back at the end. Redirected output is left
// alone; the bytes written are the same either way.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where should_pause says so, shows PAUSE_PROMPT and waits for Enter, at
  // most PAUSE_LIMIT.
  void pause_if_own_window() const;

 private:
  unsigned previous_code_page_ = 0;
};

}  // namespace common::console
