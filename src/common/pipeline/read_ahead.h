// Reading input files ahead of the parser, many at once, handed on strictly
// in walk order. What is held ahead, files found but not yet taken and the
// bytes of those read, is capped, counted across all threads.
//
// Work goes between threads in batches: whoever finds the shared state free
// of work to hand in takes a batch (a stretch of the walk, or several files
// to read and prepare), does it without the lock, and hands it in with the
// next batch taken, under one lock. The parser takes every file that is
// ready in order at once. A thread sleeps only when there is nothing for it
// to do, and is woken when there is a batch for it, or, for the parser, when
// the file it waits for arrives.
//
// While reads are quick (a local disk, the files in the cache), the parser
// walks and reads too whenever no file is ready for it, beside one reading
// thread per further processor, so the processors are busy and hardly a
// thread sleeps. Once a read is slow (a file server, a virus scanner, a file
// held by another program), files are taken one at a time, the parser
// leaves reading to the readers, and more of them start while the file it
// waits for is slow: up to READERS reads in flight, so a slow open delays
// only its own file.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/pipeline/walk_dir.h"
#include "common/system/io_error.h"
#include "common/system/mutex.h"
#include "common/system/patient_disk.h"

namespace common::pipeline {

// A file's bytes, or why they could not be read.
using FileBytes = std::expected<std::string, system::IoError>;

// The limits of reading ahead, whatever the files are prepared into.
struct ReadAheadLimits {
  // Reads in flight at most, while the file the parser waits for has been
  // in flight for STARVED; while reads are quick, one reading thread per
  // processor beside the parser (more would only take turns on them).
  static constexpr std::size_t READERS = 16;
  static constexpr std::chrono::microseconds STARVED{500};
  // Files found but not yet taken: at most this many; and no read starts
  // while those read hold this many bytes or more, but the read of the
  // file the parser needs next. A single larger file is still read.
  static constexpr std::size_t MAX_FILES = 256;
  static constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;
  // Candidates found in one stretch of the walk, and files read in one
  // batch at most; a thread's batches grow from one file to READ_BATCH
  // while its reads are quick and drop back to one after a slow read.
  static constexpr std::size_t WALK_BATCH = 32;
  static constexpr std::size_t READ_BATCH = 16;

  // Reading threads beside the parser while reads are quick.
  static std::size_t quick_readers();
};

template <typename Prepared>
class ReadAhead : public ReadAheadLimits {
 public:
  // One candidate with its bytes, or why they could not be read, and what
  // `prepare` made of them on the thread that read them.
  struct File {
    Candidate candidate;
    FileBytes content;
    Prepared prepared;
  };
  using Prepare = Prepared (*)(const Candidate& candidate, const FileBytes& content);

  ReadAhead(DirWalk walk, system::PatientDisk& disk, Prepare prepare)
      : walk_(std::move(walk)), disk_(disk), prepare_(prepare) {
    system::MutexLock lock(mutex_);
    start_reader();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops walking and reading and waits for the threads.
  ~ReadAhead() {
    {
      system::MutexLock lock(mutex_);
      stopping_ = true;
    }
    reader_wakeup_.notify_all();
    for (std::thread& reader : readers_) reader.join();
  }

  // The next file in walk order, once it is read; nothing after the last.
  std::optional<File> next() {
    if (taken_files_.empty()) take_ready_files();
    if (taken_files_.empty()) return std::nullopt;
    File file = std::move(taken_files_.front());
    taken_files_.pop_front();
    return file;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // A candidate found. Its candidate is set before it is shared and then
  // read only by the thread that claims it; its file is written by that
  // thread while it reads, and read by the parser once the slot is Read.
  struct Slot {
    enum class State { Unread, Reading, Read };
    Slot(std::size_t walk_number, Candidate found)
        : number(walk_number), candidate(std::move(found)) {}

    std::size_t number;  // in walk order
    Candidate candidate;
    State state = State::Unread;     // under the mutex
    Clock::time_point claimed_at{};  // under the mutex
    std::optional<File> file;
  };

  // One thread's work between two visits to the shared state: a stretch of
  // the walk or files to read, and what came of it.
  struct Batch {
    std::size_t size = 1;  // files to claim next
    std::size_t walk = 0;  // candidates to find, when walking
    std::vector<Candidate> found;
    bool walk_ended = false;
    std::vector<Slot*> claimed;  // to read, in walk order
    std::size_t read = 0;        // of those, read; the rest go back
    bool slow = false;           // one of them took STARVED or more
  };

  // Whom to wake once the lock is let go.
  struct Wakeups {
    bool parser = false;
    bool one_reader = false;
    bool all_readers = false;
  };

  // A reading thread: hands in a batch and takes the next, until there is
  // nothing left or reading stops.
  void read_all() {
    Batch batch;
    for (;;) {
      Wakeups wakeups;
      bool done = false;
      {
        system::MutexLock lock(mutex_);
        hand_in(batch, wakeups);
        while (!take_batch(batch)) {
          if (stopping_ || all_read()) {
            --live_readers_;
            done = true;
            break;
          }
          ++idle_readers_;
          lock.wait(reader_wakeup_);
          --idle_readers_;
        }
      }
      wake(wakeups);
      if (done) return;
      work_on(batch);
    }
  }

  // The parser: takes the files that are ready in order; when there is none,
  // it works on a batch itself while reads are quick, or else waits.
  void take_ready_files() {
    for (;;) {
      Wakeups wakeups;
      enum { Done, Working, Waited } outcome = Done;
      {
        system::MutexLock lock(mutex_);
        hand_in(parser_batch_, wakeups);
        take_ready(wakeups);
        if (!taken_files_.empty() || (walk_finished_ && slots_.empty())) {
          outcome = Done;
        } else if (!reads_slow_ && take_batch(parser_batch_)) {
          outcome = Working;
        } else {
          parser_waiting_ = true;
          const bool woken = lock.wait_for(parser_wakeup_, STARVED);
          parser_waiting_ = false;
          if (!woken) call_a_reader(wakeups);
          outcome = Waited;
        }
      }
      wake(wakeups);
      if (outcome == Done) return;
      if (outcome == Working) work_on(parser_batch_);
    }
  }

  // The walk first, while it is free and fewer than half the cap of
  // candidates wait for a reader; then the next files no one reads yet.
  // False when there is nothing to do now.
  bool take_batch(Batch& batch) REQUIRES(mutex_) {
    if (stopping_) return false;
    if (!walking_ && !walk_finished_ && slots_.size() < MAX_FILES && unread_ < MAX_FILES / 2) {
      walking_ = true;
      batch.walk = std::min(WALK_BATCH, MAX_FILES - slots_.size());
      return true;
    }
    if (unread_ == 0) return false;
    // Past the byte cap only the file the parser needs next is read.
    const bool over_cap = held_bytes_.load(std::memory_order_relaxed) >= MAX_BYTES;
    if (over_cap && slots_.front().state != Slot::State::Unread) return false;
    const std::size_t wanted = over_cap ? 1 : batch.size;
    const Clock::time_point now = Clock::now();
    std::size_t index = first_unread_ - taken_;
    for (; index < slots_.size() && batch.claimed.size() < wanted; ++index) {
      Slot& slot = slots_[index];
      if (slot.state != Slot::State::Unread) continue;
      slot.state = Slot::State::Reading;
      slot.claimed_at = now;
      batch.claimed.push_back(&slot);
    }
    unread_ -= batch.claimed.size();
    first_unread_ = taken_ + index;
    return true;
  }

  // Walks, or reads and prepares the files claimed, without the lock. A
  // batch stops early once the files read hold the byte cap.
  void work_on(Batch& batch) EXCLUDES(mutex_) {
    if (batch.walk > 0) {
      while (batch.found.size() < batch.walk) {
        std::optional<Candidate> candidate = walk_.next();
        if (!candidate) {
          batch.walk_ended = true;
          break;
        }
        batch.found.push_back(std::move(*candidate));
      }
      return;
    }
    batch.slow = false;
    for (Slot* slot : batch.claimed) {
      if (batch.read > 0 && held_bytes_.load(std::memory_order_relaxed) >= MAX_BYTES) break;
      const Clock::time_point start = Clock::now();
      const File& file = slot->file.emplace(read_one(std::move(slot->candidate)));
      if (Clock::now() - start >= STARVED) batch.slow = true;
      held_bytes_.fetch_add(size_of(file), std::memory_order_relaxed);
      ++batch.read;
    }
    batch.size = batch.slow ? 1 : std::min(2 * batch.size, READ_BATCH);
  }

  // Reads and prepares one candidate.
  File read_one(Candidate candidate) {
    FileBytes content{std::in_place};
    if (candidate.failure) {
      // What the walk could not look into is not read: its failure is its content.
      content = std::unexpected(*candidate.failure);
    } else if (auto read = disk_.read_file(candidate.path, *content); !read) {
      content = std::unexpected(read.error());
    }
    Prepared prepared = prepare_(candidate, content);
    return File{std::move(candidate), std::move(content), std::move(prepared)};
  }

  // Shares what a batch found or read, and gives back the files it did not
  // get to.
  void hand_in(Batch& batch, Wakeups& wakeups) REQUIRES(mutex_) {
    if (batch.walk > 0) {
      for (Candidate& candidate : batch.found) {
        slots_.emplace_back(taken_ + slots_.size(), std::move(candidate));
      }
      unread_ += batch.found.size();
      walking_ = false;
      walk_finished_ = batch.walk_ended;
      if (walk_finished_) wakeups.all_readers = true;  // idle readers end
      // A reader for a batch of files, or the parser, which reads too
      // while reads are quick.
      if (idle_readers_ > 0 && unread_ >= READ_BATCH) wakeups.one_reader = true;
      if (!reads_slow_ && unread_ > 0) wake_parser(wakeups);
      if (walk_finished_ && slots_.empty()) wake_parser(wakeups);
      batch.found.clear();
      batch.walk = 0;
      batch.walk_ended = false;
    }
    if (batch.claimed.empty()) return;
    for (std::size_t i = 0; i < batch.claimed.size(); ++i) {
      Slot& slot = *batch.claimed[i];
      if (i < batch.read) {
        slot.state = Slot::State::Read;
      } else {
        slot.state = Slot::State::Unread;
        ++unread_;
        first_unread_ = std::min(first_unread_, slot.number);
      }
    }
    reads_slow_ = batch.slow;
    batch.claimed.clear();
    batch.read = 0;
    if (slots_.front().state == Slot::State::Read) wake_parser(wakeups);
  }

  // The parser takes the run of files read from the first slot on.
  void take_ready(Wakeups& wakeups) REQUIRES(mutex_) {
    const std::size_t found_before = slots_.size();
    std::size_t bytes = 0;
    while (!slots_.empty()) {
      std::optional<File>& file = slots_.front().file;
      if (slots_.front().state != Slot::State::Read || !file) break;  // a slot Read holds one
      bytes += size_of(*file);
      taken_files_.push_back(std::move(*file));
      slots_.pop_front();
      ++taken_;
    }
    if (bytes == 0 && found_before == slots_.size()) return;
    first_unread_ = std::max(first_unread_, taken_);
    const std::size_t held = held_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
    if (idle_readers_ == 0) return;
    // Threads held back by a cap go on once half of it is free again.
    if (unread_ > 0 && held > MAX_BYTES / 2 && held - bytes <= MAX_BYTES / 2) {
      wakeups.all_readers = true;
    }
    if (!walking_ && !walk_finished_ && found_before > MAX_FILES / 2 &&
        slots_.size() <= MAX_FILES / 2) {
      wakeups.one_reader = true;
    }
  }

  // For a parser that waited STARVED: wakes an idle reader where there is
  // work, or starts another reader when every reader is busy.
  void call_a_reader(Wakeups& wakeups) REQUIRES(mutex_) {
    const bool can_walk = !walking_ && !walk_finished_ && slots_.size() < MAX_FILES;
    if (unread_ == 0 && !can_walk) return;
    if (idle_readers_ > 0) {
      wakeups.one_reader = true;
      return;
    }
    const bool slow = !slots_.empty() && slots_.front().state == Slot::State::Reading &&
                      Clock::now() - slots_.front().claimed_at >= STARVED;
    if (live_readers_ < (slow ? READERS : quick_readers())) start_reader();
  }

  void start_reader() REQUIRES(mutex_) {
    ++live_readers_;
    readers_.emplace_back([this] { read_all(); });
  }

  void wake_parser(Wakeups& wakeups) REQUIRES(mutex_) {
    if (!parser_waiting_) return;
    parser_waiting_ = false;  // woken once
    wakeups.parser = true;
  }

  void wake(const Wakeups& wakeups) EXCLUDES(mutex_) {
    if (wakeups.parser) parser_wakeup_.notify_one();
    if (wakeups.all_readers) {
      reader_wakeup_.notify_all();
    } else if (wakeups.one_reader) {
      reader_wakeup_.notify_one();
    }
  }

  bool all_read() const REQUIRES(mutex_) { return walk_finished_ && unread_ == 0; }

  static std::size_t size_of(const File& file) { return file.content ? file.content->size() : 0; }

  // Walked only by the thread that set walking_.
  DirWalk walk_;
  system::PatientDisk& disk_;
  const Prepare prepare_;

  system::Mutex mutex_;
  std::condition_variable parser_wakeup_;
  std::condition_variable reader_wakeup_;
  std::deque<Slot> slots_ GUARDED_BY(mutex_);  // candidate number taken_ first
  std::size_t taken_ GUARDED_BY(mutex_) = 0;   // candidates handed to the parser
  std::size_t unread_ GUARDED_BY(mutex_) = 0;  // slots no thread reads yet
  // No slot before this one is unread.
  std::size_t first_unread_ GUARDED_BY(mutex_) = 0;
  // Bytes of the files read and not yet taken: added as each read ends,
  // without the lock, so that a batch can stop at the cap.
  std::atomic<std::size_t> held_bytes_ = 0;
  std::size_t idle_readers_ GUARDED_BY(mutex_) = 0;
  std::size_t live_readers_ GUARDED_BY(mutex_) = 0;
  bool walking_ GUARDED_BY(mutex_) = false;
  bool walk_finished_ GUARDED_BY(mutex_) = false;
  bool reads_slow_ GUARDED_BY(mutex_) = false;  // the last batch handed in had a slow read
  bool parser_waiting_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;

  // The parser's own: its batch and the files it has taken.
  Batch parser_batch_;
  std::deque<File> taken_files_;
  // Started and joined on the parser's thread only.
  std::vector<std::thread> readers_;
};

}  // namespace common::pipeline
