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

#include "common/formats/walk_dir.h"
#include "common/io_error.h"

namespace common::formats {

class ReadAhead {
 public:
  // One candidate with its bytes, or why they could not be read.
  struct File {
    Candidate candidate;
    std::expected<std::string, IoError> content;
  };

  // Files read but not yet taken: at most this many, and reading stops while
  // they hold this many bytes or more. A single larger file is still read.
  static constexpr std::size_t MAX_FILES = 256;
  static constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;

  explicit ReadAhead(DirWalk walk);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops reading and waits for the reading thread.
  ~ReadAhead();

  // The next file in walk order, once it is read; nothing after the last.
  std::optional<File> next();

 private:
  void read_all();
  bool has_room() const { return ready_.size() < MAX_FILES && ready_bytes_ < MAX_BYTES; }

  DirWalk walk_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<File> ready_;
  std::size_t ready_bytes_ = 0;
  bool walk_finished_ = false;
  bool stopping_ = false;
  std::thread reader_;  // last: starts once everything above is set up
};

}  // namespace common::formats
