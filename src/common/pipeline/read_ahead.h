// Reading input files ahead of the parser, many at once. A thread of its own
// walks the folders and numbers the candidates in walk order; reading
// threads each open, read and prepare one candidate at a time, so that a
// slow open (a file server, a virus scanner) or a file held by another
// program delays only its own file; the caller takes the files strictly in
// walk order. What is held ahead, files found but not yet taken and the
// bytes of those read, is capped, counted across all readers.
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/pipeline/disk.h"
#include "common/pipeline/walk_dir.h"
#include "common/system/io_error.h"

namespace common::pipeline {

class ReadAhead {
 public:
  // One candidate with its bytes, or why they could not be read, and what
  // the caller's `prepare` made of them on the reading thread.
  struct File {
    Candidate candidate;
    std::expected<std::string, system::IoError> content;
    std::any prepared;
  };
  // Runs on a reading thread, once per file, right after it is read.
  using Prepare = std::function<void(File&)>;

  // Reading starts with one thread. Whenever the parser has waited STARVED
  // for the next file while files wait for a reader and every reader is
  // busy, another one starts: up to one per processor while reads are quick
  // (more would only take turns on the processors), and up to READERS while
  // the file the parser waits for has been read for STARVED already. So on
  // a local disk the readers keep the processors busy; on a file server
  // that answers an open in 1 to 5 ms there are soon 16 reads in flight,
  // about as fast as 16 `cat`s at once; and a file held by another program
  // keeps only its own reader waiting.
  static constexpr std::size_t READERS = 16;
  static constexpr std::chrono::microseconds STARVED{500};
  // Files found but not yet taken: at most this many; and no read starts
  // while those read hold this many bytes or more. A single larger file is
  // still read.
  static constexpr std::size_t MAX_FILES = 256;
  static constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;
  // The parser sleeps until a batch of files is ready in order, not a single
  // one, the walker and the readers until half of their cap is free again,
  // and an idle reader until this many files wait for it (or the parser is
  // starved), so the threads wake each other seldom.
  static constexpr std::size_t BATCH_FILES = 32;
  static constexpr std::size_t BATCH_BYTES = std::size_t{1} << 20;
  static constexpr std::size_t READER_BATCH = 8;

  explicit ReadAhead(DirWalk walk, Disk& disk = real_disk(), Prepare prepare = {});
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops walking and reading and waits for the threads.
  ~ReadAhead();

  // The next file in walk order, once it is read; nothing after the last.
  std::optional<File> next();

 private:
  // A candidate found: waiting for a reader, being read, or read.
  using Clock = std::chrono::steady_clock;
  struct Slot {
    Candidate candidate;
    std::optional<Clock::time_point> read_since;  // once a reader has it
    std::optional<File> file;                     // once read
  };

  void walk_all();
  void read_all();
  // For a starved parser: wakes an idle reader where files wait for one, or
  // starts another reader when every reader is busy.
  void call_a_reader();
  // The next candidate for a reader, with its number; nothing once there is
  // none left or reading stops.
  std::optional<std::pair<std::size_t, Candidate>> take_candidate();
  // Puts a file read in its slot.
  void finish(std::size_t number, File file);
  // True, once, when the parser waits and a batch is ready for it.
  bool parser_woken();

  std::size_t found() const { return taken_ + slots_.size(); }
  std::size_t unread() const { return found() - next_to_read_; }
  bool all_read() const { return walk_finished_ && ready_files_ == slots_.size(); }
  bool has_batch() const {
    return ready_files_ >= BATCH_FILES || ready_bytes_ >= BATCH_BYTES || all_read();
  }

  DirWalk walk_;
  Disk& disk_;
  Prepare prepare_;
  std::mutex mutex_;
  std::condition_variable parser_wakeup_;
  std::condition_variable walker_wakeup_;
  std::condition_variable reader_wakeup_;
  std::deque<Slot> slots_;        // candidate number taken_ first
  std::size_t taken_ = 0;         // candidates handed to the parser
  std::size_t next_to_read_ = 0;  // the lowest candidate number no reader has
  std::size_t held_bytes_ = 0;    // bytes of the files read and not yet taken
  std::size_t ready_files_ = 0;   // files read in a row from the first slot
  std::size_t ready_bytes_ = 0;   // and their bytes
  std::size_t idle_readers_ = 0;
  bool walk_finished_ = false;
  bool parser_waiting_ = false;
  bool walker_waiting_ = false;
  bool stopping_ = false;
  std::vector<std::thread> readers_;  // started on the parser's thread only
  std::thread walker_;                // last: starts once everything above is set up
};

}  // namespace common::pipeline
