/*
 * A reading thread takes candidates from the walk, reads them and appends them to a queue, from
 * which next() hands them out in the same order. The two sides share the queue, its byte count and
 * two flags under one mutex, and wake each other through one condition variable.
 */
#include "common/formats/read_ahead.h"

#include <utility>

#include "common/platform.h"

namespace common::formats {

namespace {

// A failed read counts as no bytes, so such files are limited by MAX_FILES alone.
std::size_t size_of(const ReadAhead::File& file) {
  return file.content ? file.content->size() : 0;
}

}  // namespace

ReadAhead::ReadAhead(DirWalk walk) : walk_(std::move(walk)), reader_([this] { read_all(); }) {}

ReadAhead::~ReadAhead() {
  {
    // Set under the mutex, so the reader cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

std::optional<ReadAhead::File> ReadAhead::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || walk_finished_; });
  if (ready_.empty()) return std::nullopt;
  // The reader sleeps for room only while the queue is full, so other removals need no wake-up.
  const bool was_full = !has_room();
  File file = std::move(ready_.front());
  ready_.pop_front();
  ready_bytes_ -= size_of(file);
  lock.unlock();
  if (was_full) changed_.notify_all();
  return file;
}

void ReadAhead::read_all() {
  for (;;) {
    std::optional<Candidate> candidate = walk_.next();
    std::unique_lock lock(mutex_);
    if (!candidate) {
      walk_finished_ = true;
      lock.unlock();
      changed_.notify_all();
      return;
    }
    // Room is tested before the file's size is known, so one file may carry the total past
    // MAX_BYTES.
    changed_.wait(lock, [this] { return stopping_ || has_room(); });
    if (stopping_) return;
    lock.unlock();

    // The file is read without the lock, so next() can hand out finished files meanwhile.
    File file{std::move(*candidate), std::string()};
    if (auto read = platform::read_file(file.candidate.path, *file.content); !read) {
      file.content = std::unexpected(read.error());
    }

    lock.lock();
    const bool was_empty = ready_.empty();
    ready_bytes_ += size_of(file);
    ready_.push_back(std::move(file));
    lock.unlock();
    if (was_empty) changed_.notify_all();
  }
}

}  // namespace common::formats
