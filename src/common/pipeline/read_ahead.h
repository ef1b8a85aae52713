// Reading input files ahead of the parser: a thread of its own walks the
// folders and reads the candidates, in walk order, while the caller parses
// the files already read, so the waits for the file system overlap the work
// on the lines. What is held ahead is capped by bytes and by files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/system/io_error.h"
#include "common/pipeline/walk_dir.h"

namespace common::pipeline {

class ReadAhead {
 public:
  // One candidate with its bytes, or why they could not be read.
  struct File {
    Candidate candidate;
    std::expected<std::string, system::IoError> content;
  };

  // Files read but not yet taken: at most this many, and reading pauses while
  // they hold this many bytes or more. A single larger file is still read.
  static constexpr std::size_t MAX_FILES = 256;
  static constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;
  // Each side sleeps until there is a batch of work for it, not a single
  // file, so the two threads wake each other seldom: the parser once this
  // many files or bytes are ready (or the walk has ended), the reader once
  // half of the cap is free again.
  static constexpr std::size_t BATCH_FILES = 32;
  static constexpr std::size_t BATCH_BYTES = std::size_t{1} << 20;

  explicit ReadAhead(DirWalk walk);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops reading and waits for the reading thread.
  ~ReadAhead();

  // The next file in walk order, once it is read; nothing after the last.
  std::optional<File> next();

 private:
  void read_all();
  bool is_full() const { return ready_.size() >= MAX_FILES || ready_bytes_ >= MAX_BYTES; }
  bool is_half_empty() const {
    return ready_.size() <= MAX_FILES / 2 && ready_bytes_ <= MAX_BYTES / 2;
  }
  bool has_batch() const {
    return ready_.size() >= BATCH_FILES || ready_bytes_ >= BATCH_BYTES || walk_finished_;
  }

  DirWalk walk_;
  std::mutex mutex_;
  std::condition_variable parser_wakeup_;
  std::condition_variable reader_wakeup_;
  std::deque<File> ready_;
  std::size_t ready_bytes_ = 0;
  bool walk_finished_ = false;
  bool parser_waiting_ = false;
  bool reader_waiting_ = false;
  bool stopping_ = false;
  std::thread reader_;  // last: starts once everything above is set up
};

}  // namespace common::pipeline
