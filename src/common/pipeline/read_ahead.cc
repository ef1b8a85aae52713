#include "common/pipeline/read_ahead.h"

#include <algorithm>
#include <utility>

namespace common::pipeline {

namespace {

std::size_t size_of(const ReadAhead::File& file) { return file.content ? file.content->size() : 0; }

}  // namespace

ReadAhead::ReadAhead(DirWalk walk, Disk& disk, Prepare prepare)
    : walk_(std::move(walk)),
      disk_(disk),
      prepare_(std::move(prepare)),
      walker_([this] { walk_all(); }) {
  readers_.emplace_back([this] { read_all(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  walker_wakeup_.notify_one();
  reader_wakeup_.notify_all();
  walker_.join();
  for (std::thread& reader : readers_) reader.join();
}

std::optional<ReadAhead::File> ReadAhead::next() {
  std::unique_lock lock(mutex_);
  // With nothing ready, the parser waits for a batch. Whoever wakes it
  // clears the flag, so that it is woken once.
  while (ready_files_ == 0 && !has_batch()) {
    parser_waiting_ = true;
    if (parser_wakeup_.wait_for(lock, STARVED) == std::cv_status::timeout && !has_batch()) {
      call_a_reader();
    }
    parser_waiting_ = false;
  }
  if (ready_files_ == 0) return std::nullopt;
  File file = std::move(*slots_.front().file);
  slots_.pop_front();
  ++taken_;
  const std::size_t size = size_of(file);
  --ready_files_;
  ready_bytes_ -= size;
  held_bytes_ -= size;
  const bool wake_walker = walker_waiting_ && slots_.size() <= MAX_FILES / 2;
  // Readers held back by the bytes go on once half of the cap is free.
  const bool wake_readers = idle_readers_ > 0 && unread() > 0 &&
                            held_bytes_ + size > MAX_BYTES / 2 && held_bytes_ <= MAX_BYTES / 2;
  lock.unlock();
  if (wake_walker) walker_wakeup_.notify_one();
  if (wake_readers) reader_wakeup_.notify_all();
  return file;
}

void ReadAhead::call_a_reader() {
  if (unread() == 0) return;
  if (idle_readers_ > 0) {
    reader_wakeup_.notify_one();
    return;
  }
  const auto& read_since = slots_.front().read_since;
  const bool slow = read_since && Clock::now() - *read_since >= STARVED;
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  if (readers_.size() < (slow ? READERS : std::min<std::size_t>(READERS, processors))) {
    readers_.emplace_back([this] { read_all(); });
  }
}

void ReadAhead::walk_all() {
  for (;;) {
    std::optional<Candidate> candidate = walk_.next();
    std::unique_lock lock(mutex_);
    if (!candidate) {
      walk_finished_ = true;
      const bool wake_parser = parser_woken();
      lock.unlock();
      if (wake_parser) parser_wakeup_.notify_one();
      reader_wakeup_.notify_all();  // idle readers end
      return;
    }
    if (slots_.size() >= MAX_FILES) {
      walker_waiting_ = true;
      walker_wakeup_.wait(lock, [this] { return stopping_ || slots_.size() <= MAX_FILES / 2; });
      walker_waiting_ = false;
    }
    if (stopping_) return;
    slots_.push_back({std::move(*candidate), std::nullopt, std::nullopt});
    // Once, as the files waiting reach a batch; a reader woken wakes the next.
    const bool wake_reader = idle_readers_ > 0 && unread() == READER_BATCH;
    lock.unlock();
    if (wake_reader) reader_wakeup_.notify_one();
  }
}

void ReadAhead::read_all() {
  while (auto picked = take_candidate()) {
    File file{std::move(picked->second), std::string(), {}};
    if (file.candidate.failure) {
      // What the walk could not look into is not read: its failure is its content.
      file.content = std::unexpected(*file.candidate.failure);
    } else if (auto read = disk_.read_file(file.candidate.path, *file.content); !read) {
      file.content = std::unexpected(read.error());
    }
    if (prepare_) prepare_(file);
    finish(picked->first, std::move(file));
  }
}

std::optional<std::pair<std::size_t, Candidate>> ReadAhead::take_candidate() {
  std::unique_lock lock(mutex_);
  ++idle_readers_;
  reader_wakeup_.wait(lock, [this] {
    return stopping_ || (unread() > 0 && held_bytes_ < MAX_BYTES) ||
           (walk_finished_ && unread() == 0);
  });
  --idle_readers_;
  if (stopping_ || unread() == 0) return std::nullopt;
  const std::size_t number = next_to_read_++;
  slots_[number - taken_].read_since = Clock::now();
  if (idle_readers_ > 0 && unread() >= READER_BATCH) reader_wakeup_.notify_one();
  return std::pair{number, std::move(slots_[number - taken_].candidate)};
}

void ReadAhead::finish(std::size_t number, File file) {
  std::unique_lock lock(mutex_);
  held_bytes_ += size_of(file);
  slots_[number - taken_].file = std::move(file);
  // The parser takes files in walk order: only a run from the first slot on
  // is ready for it.
  while (ready_files_ < slots_.size() && slots_[ready_files_].file) {
    ready_bytes_ += size_of(*slots_[ready_files_].file);
    ++ready_files_;
  }
  const bool wake_parser = parser_woken();
  lock.unlock();
  if (wake_parser) parser_wakeup_.notify_one();
}

bool ReadAhead::parser_woken() {
  if (!parser_waiting_ || !has_batch()) return false;
  parser_waiting_ = false;
  return true;
}

}  // namespace common::pipeline
