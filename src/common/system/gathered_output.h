// Text for a stream, gathered and written in blocks: a run logs two lines
// per file, and a write per line costs a system call each, and in a Windows
// console window a redraw each. What a reader sees, and its order, stay those
// of writing each line at once.
//
// A stream that is a file or a pipe gets a block once BLOCK_SIZE bytes are
// gathered, and what is left when write_out() is called. A terminal or a
// console window gets what is gathered at most TERMINAL_DELAY after it came,
// from a thread of its own, so that the window shows the run's progress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/system/io_error.h"
#include "common/system/mutex.h"

namespace common::system {

class GatheredOutput {
 public:
  static constexpr std::size_t BLOCK_SIZE = std::size_t{64} << 10;
  static constexpr std::chrono::milliseconds TERMINAL_DELAY{100};

  enum class Kind { Blocks, Terminal };

  // Gathers for `stream`, as a terminal when it is one (console::is_terminal).
  explicit GatheredOutput(std::FILE* stream);
  GatheredOutput(std::FILE* stream, Kind kind);
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;
  // Writes out what is left.
  ~GatheredOutput();

  // Gathers `text`. Fails when a write of earlier text failed: that text is
  // lost, and the failure is reported once.
  std::expected<void, IoError> add(std::string_view text) EXCLUDES(mutex_);
  // Writes everything gathered now, in one write where the stream takes it.
  std::expected<void, IoError> write_out() EXCLUDES(mutex_);

 private:
  std::expected<void, IoError> write_gathered() REQUIRES(mutex_);
  void start_or_wake_writer() REQUIRES(mutex_);
  // The terminal's writer: writes what is gathered once it is TERMINAL_DELAY old.
  void write_when_due() EXCLUDES(mutex_);

  std::FILE* const stream_;
  const Kind kind_;
  Mutex mutex_;
  std::string gathered_ GUARDED_BY(mutex_);
  // When the oldest text in `gathered_` came (terminals only).
  std::chrono::steady_clock::time_point oldest_ GUARDED_BY(mutex_);
  // A failed write of the terminal's writer, for the next caller to report.
  std::optional<IoError> failure_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool no_writer_ GUARDED_BY(mutex_) = false;  // no thread could be started
  std::condition_variable wakeup_;
  std::thread writer_ GUARDED_BY(mutex_);  // started with the first text
};

// The process's standard output, gathered. It lives until the process
// ends; the run writes it out before it ends, before it waits for Enter,
// and when it is stopped.
GatheredOutput& standard_output();

// Writes `text` to standard error after everything gathered for standard
// output, so that a reader of both sees them in the order they were made.
std::expected<void, IoError> write_to_standard_error(std::string_view text);

}  // namespace common::system
