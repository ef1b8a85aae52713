#include "common/pipeline/read_ahead.h"

#include <utility>

#include "common/system/files.h"

namespace common::pipeline {

namespace {

std::size_t size_of(const ReadAhead::File& file) {
  return file.content ? file.content->size() : 0;
}

}  // namespace

ReadAhead::ReadAhead(DirWalk walk) : walk_(std::move(walk)), reader_([this] { read_all(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reader_wakeup_.notify_one();
  reader_.join();
}

std::optional<ReadAhead::File> ReadAhead::next() {
  std::unique_lock lock(mutex_);
  if (ready_.empty()) {
    parser_waiting_ = true;
    parser_wakeup_.wait(lock, [this] { return has_batch(); });
    parser_waiting_ = false;
  }
  if (ready_.empty()) return std::nullopt;
  File file = std::move(ready_.front());
  ready_.pop_front();
  ready_bytes_ -= size_of(file);
  const bool wake_reader = reader_waiting_ && is_half_empty();
  lock.unlock();
  if (wake_reader) reader_wakeup_.notify_one();
  return file;
}

void ReadAhead::read_all() {
  for (;;) {
    std::optional<Candidate> candidate = walk_.next();
    std::unique_lock lock(mutex_);
    if (!candidate) {
      walk_finished_ = true;
      const bool wake_parser = parser_waiting_;
      lock.unlock();
      if (wake_parser) parser_wakeup_.notify_one();
      return;
    }
    if (is_full()) {
      reader_waiting_ = true;
      reader_wakeup_.wait(lock, [this] { return stopping_ || is_half_empty(); });
      reader_waiting_ = false;
    }
    if (stopping_) return;
    lock.unlock();

    File file{std::move(*candidate), std::string()};
    if (auto read = system::read_file(file.candidate.path, *file.content); !read) {
      file.content = std::unexpected(read.error());
    }

    lock.lock();
    ready_bytes_ += size_of(file);
    ready_.push_back(std::move(file));
    const bool wake_parser = parser_waiting_ && has_batch();
    lock.unlock();
    if (wake_parser) parser_wakeup_.notify_one();
  }
}

}  // namespace common::pipeline
