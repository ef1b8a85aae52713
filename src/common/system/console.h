// The console a tool runs in. Text reaches a console as whole lines of
// Unicode, whatever its code page; a run started by double-click on Windows
// waits for Enter before its window closes.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <string_view>

#include "common/system/io_error.h"

namespace common::system::console {

// Writes UTF-8 `text` to `stream` at once, after what the stream's own
// buffer holds. A Windows console gets the text as UTF-16 through its own
// interface, so that every character shows as written; files, pipes and
// POSIX terminals get the bytes unchanged, in one write where the system
// takes them whole.
std::expected<void, IoError> write_text(std::FILE* stream, std::string_view text);

// True when `stream` is a terminal or a console window, which a person
// watches as the text comes.
bool is_terminal(std::FILE* stream);

// Standard output and standard error write bytes unchanged ("\n" stays "\n"
// on Windows too).
void use_binary_output();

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

// How long a window of its own waits for Enter. Up to PAUSE_LIMIT, so that a
// window nobody watches still closes; or without a limit, when the window
// holds something the user must read before it goes (a report of a failure
// is in no file).
enum class Pause { UpToLimit, UntilEnter };

// Where should_pause says so, shows PAUSE_PROMPT and waits for Enter as
// `pause` says. Elsewhere it returns at once.
void pause_if_own_window(Pause pause);

}  // namespace common::system::console
