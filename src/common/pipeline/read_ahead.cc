// The scheduling of reading ahead: which thread walks, which reads what, who
// sleeps and who is woken. read_ahead.h says what it does and why.
#include "common/pipeline/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/system/mutex.h"
#include "common/system/thread_annotations.h"

namespace common::pipeline {

std::size_t ReadAheadLimits::quick_readers() {
  // The parser works on the first processor. The count is looked up once:
  // on Linux each lookup opens and reads a file of the system.
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(processors - 1, 1, READERS);
}

namespace {

using Clock = std::chrono::steady_clock;
using File = UntypedReadAhead::File;

// Where a file is, and who may touch it. Each candidate passes through these
// places in this order, and is in exactly one of them at a time:
//
//   1. Not yet found: in the walk. The walk is in `walk_` while no thread
//      walks it, or in the one batch that took it (`Batch::walk`).
//   2. Found: in that batch's `found`, until the batch is handed in.
//   3. Unread: in its slot, which holds the candidate.
//   4. Claimed: in the batch of the thread that claimed it (`claimed`, and
//      once read, with its bytes and what `prepare` made of them, `read`);
//      its slot, Reading, holds only when it was claimed. What the batch did
//      not read goes back to 3.
//   5. Read: in its slot, which holds the file.
//   6. Taken: in `taken_files_`, until next() hands it out.
//   7. Handed out: in `current_`, until the next call of next().
//   8. Spent: a file the parser read itself it frees at once; one a reader
//      read is in `spent_` until the parser's next visit to the shared
//      state, then in `spent_files_` until a reader takes its next batch,
//      then in that batch's `spent`, which it frees (hand_in_spent says
//      when the parser frees it instead).
//
// 1 (`walk_`), 3 and 5 (`slots_`), 8 in `spent_files_`, and every count
// and flag beside them are shared: touched only with the mutex held, and
// marked GUARDED_BY it. A batch (1, 2, 4) is touched only by the thread
// whose batch it is, without the lock; it meets the shared state only in
// take_batch and hand_in, under the lock. 6 and 7 are the parser's alone.
// The one exception is HeldBytes, a count without the lock, which says why
// it may be.
//
// Once a thread fails (fail), no batch is taken any more: what is in 1 to 5
// stays there until the read-ahead goes, and the parser hands out only the
// files it has taken (6).
//
// The slots hold the candidates numbered `taken_` on, in walk order. The
// parser takes only from the front and only Read slots, so a claimed slot
// stays where it is until its batch is handed in. `unread_` counts the
// Unread slots, and no slot numbered below `first_unread_` is Unread.

// A candidate claimed by a batch, with its number in walk order.
struct Claim {
  std::size_t number;
  WalkItem candidate;
};

// One thread's work between two visits to the shared state: a stretch of the
// walk or files to read, and what came of it.
struct Batch {
  std::size_t to_find = 0;      // candidates to find, when walking
  std::optional<DirWalk> walk;  // while walking; nothing once the walk has ended
  std::vector<WalkItem> found;
  std::vector<Claim> claimed;  // to read, in walk order
  std::vector<File> read;      // the first of those, read; the rest go back
  std::size_t size = 1;        // files to claim next
  bool slow = false;           // one of the reads took STARVED or more
  std::vector<File> spent;     // files the parser is done with, for this reader to free
  bool parser = false;         // the batch is the parser's
};

// A candidate's place in walk order, from found to taken; what it holds
// follows its state.
struct Slot {
  enum class State { Unread, Reading, Read };
  State state = State::Unread;
  WalkItem candidate;              // while Unread
  Clock::time_point claimed_at{};  // while Reading
  std::optional<File> file;        // once Read
};

std::size_t size_of(const File& file) { return file.content ? file.content->size() : 0; }

// The candidates found and not yet taken, in walk order; keeps `taken_`,
// `unread_` and `first_unread_` as the comment above states. The slots are
// a ring of MAX_FILES places made once: candidate n is in place n modulo
// MAX_FILES. A slot made and freed per candidate would be freed by another
// thread than the one that made it, and wait for its part of the heap.
class Slots {
 public:
  Slots() : ring_(ReadAheadLimits::MAX_FILES) {}

  std::size_t size() const { return found_ - taken_; }
  bool empty() const { return found_ == taken_; }
  std::size_t unread() const { return unread_; }
  const Slot& front() const { return slot(taken_); }

  // Adds what a stretch of the walk found, Unread. take_batch lets a
  // stretch find no more than there is room for; a slot taken twice would
  // lose a file, so that ends the run instead.
  void add(std::vector<WalkItem>& found) {
    if (size() + found.size() > ring_.size()) throw std::logic_error("read-ahead slots overrun");
    for (WalkItem& candidate : found) {
      Slot& added = slot(found_++);
      added.state = Slot::State::Unread;
      added.candidate = std::move(candidate);
    }
    unread_ += found.size();
    found.clear();
  }

  // Claims up to `wanted` Unread slots, first first.
  void claim(std::size_t wanted, std::vector<Claim>& claimed) {
    const Clock::time_point now = Clock::now();
    std::size_t number = first_unread_;
    for (; number < found_ && claimed.size() < wanted; ++number) {
      Slot& claimed_slot = slot(number);
      if (claimed_slot.state != Slot::State::Unread) continue;
      claimed_slot.state = Slot::State::Reading;
      claimed_slot.claimed_at = now;
      claimed.push_back({number, std::move(claimed_slot.candidate)});
    }
    unread_ -= claimed.size();
    first_unread_ = number;
  }

  // Puts what a batch claimed back: the files it read into their slots,
  // Read, and the candidates it did not get to, Unread.
  void put_back(std::vector<Claim>& claimed, std::vector<File>& read) {
    for (std::size_t i = 0; i < claimed.size(); ++i) {
      Slot& back = slot(claimed[i].number);
      if (i < read.size()) {
        back.state = Slot::State::Read;
        back.file = std::move(read[i]);
        continue;
      }
      back.state = Slot::State::Unread;
      back.candidate = std::move(claimed[i].candidate);
      ++unread_;
      first_unread_ = std::min(first_unread_, claimed[i].number);
    }
    claimed.clear();
    read.clear();
  }

  // Moves the run of Read slots at the front to `taken`; their bytes.
  std::size_t take_ready(std::deque<File>& taken) {
    std::size_t bytes = 0;
    while (!empty()) {
      Slot& first = slot(taken_);
      if (first.state != Slot::State::Read || !first.file) break;  // a Read slot holds one
      bytes += size_of(*first.file);
      taken.push_back(std::move(*first.file));
      first.file.reset();
      ++taken_;
    }
    first_unread_ = std::max(first_unread_, taken_);
    return bytes;
  }

 private:
  Slot& slot(std::size_t number) { return ring_[number % ring_.size()]; }
  const Slot& slot(std::size_t number) const { return ring_[number % ring_.size()]; }

  std::vector<Slot> ring_;
  std::size_t found_ = 0;  // candidates found
  std::size_t taken_ = 0;  // candidates the parser has taken
  std::size_t unread_ = 0;
  std::size_t first_unread_ = 0;
};

// The bytes of the files read and not yet taken: the one count kept without
// the lock. A reader adds a file's bytes as soon as it is read, so that the
// next read of its batch, and every thread that takes a batch, sees the cap
// reached before the batch is handed in; the parser subtracts the bytes of
// the files it takes. Relaxed, because the count orders nothing: the files
// themselves pass under the lock, and a count seen a moment late starts at
// most one read per thread past the cap. It never goes below zero: a file's
// bytes are added before its batch is handed in under the lock, and
// subtracted after the parser took it under the lock.
class HeldBytes {
 public:
  void add(std::size_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
  bool at_cap() const {
    return bytes_.load(std::memory_order_relaxed) >= ReadAheadLimits::MAX_BYTES;
  }
  // Subtracts the bytes of files taken; the count before.
  std::size_t release(std::size_t bytes) {
    return bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::size_t> bytes_{0};
};

// Whom to wake once the lock is let go.
struct Wakeups {
  bool parser = false;
  bool one_reader = false;
  bool all_readers = false;
};

}  // namespace

class UntypedReadAhead::Scheduler {
 public:
  Scheduler(DirWalk walk, system::PatientDisk& disk, Prepare prepare)
      : disk_(disk), prepare_(std::move(prepare)) {
    parser_batch_.parser = true;
    system::MutexLock lock(mutex_);
    walk_.emplace(std::move(walk));
    start_reader();
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  ~Scheduler() {
    std::vector<std::thread> readers;
    {
      system::MutexLock lock(mutex_);
      stopping_ = true;
      readers.swap(readers_);  // only the parser starts readers, and it is here
    }
    reader_wakeup_.notify_all();
    for (std::thread& reader : readers) reader.join();
  }

  File* next() EXCLUDES(mutex_) {
    if (current_ && !current_->read_by_parser) spent_.push_back(std::move(*current_));
    current_.reset();
    if (taken_files_.empty()) take_ready_files();
    if (taken_files_.empty()) return nullptr;
    current_.emplace(std::move(taken_files_.front()));
    taken_files_.pop_front();
    return &*current_;
  }

  std::exception_ptr failure() EXCLUDES(mutex_) {
    system::MutexLock lock(mutex_);
    return failure_;
  }

 private:
  enum class Turn { Done, Work, Waited };

  // A reading thread: hands in a batch and takes the next, until there is
  // nothing left or reading stops.
  void read_all() EXCLUDES(mutex_) {
    Batch batch;
    while (hand_in_and_take(batch)) {
      batch.spent.clear();
      work_on(batch);
    }
  }

  // Hands in what a reader's batch did and takes the next, waiting while
  // there is none; false when the reader ends.
  bool hand_in_and_take(Batch& batch) EXCLUDES(mutex_) {
    Wakeups wakeups;
    bool taken = false;
    {
      system::MutexLock lock(mutex_);
      hand_in(batch, wakeups);
      taken = wait_for_batch(lock, batch);
      if (taken) batch.spent.swap(spent_files_);
    }
    wake(wakeups);
    return taken;
  }

  bool wait_for_batch(system::MutexLock& lock, Batch& batch) REQUIRES(mutex_) {
    while (!take_batch(batch)) {
      if (stopping_ || all_read()) {
        --live_readers_;
        return false;
      }
      ++idle_readers_;
      lock.wait(reader_wakeup_);
      --idle_readers_;
    }
    return true;
  }

  // The parser: takes the files that are ready in order; when there is none,
  // it works on a batch itself while reads are quick, or else waits.
  void take_ready_files() EXCLUDES(mutex_) {
    for (;;) {
      const Turn turn = take_turn();
      if (turn == Turn::Done) return;
      if (turn == Turn::Work) work_on(parser_batch_);
    }
  }

  // One visit of the parser to the shared state: hands in its batch, takes
  // the files ready, and chooses what to do next.
  Turn take_turn() EXCLUDES(mutex_) {
    Wakeups wakeups;
    Turn turn = Turn::Done;
    {
      system::MutexLock lock(mutex_);
      hand_in(parser_batch_, wakeups);
      hand_in_spent();
      take_ready(wakeups);
      turn = choose_turn(lock, wakeups);
    }
    spent_.clear();  // what was not handed in
    wake(wakeups);
    return turn;
  }

  // Done once files are taken or none is left; else a batch of its own
  // while reads are quick, or a wait of up to STARVED.
  Turn choose_turn(system::MutexLock& lock, Wakeups& wakeups) REQUIRES(mutex_) {
    if (!taken_files_.empty() || failure_ || (walk_finished_ && slots_.empty())) {
      return Turn::Done;
    }
    if (!reads_slow_ && take_batch(parser_batch_)) return Turn::Work;
    parser_waiting_ = true;
    const bool woken = lock.wait_for(parser_wakeup_, STARVED);
    parser_waiting_ = false;
    if (!woken) call_a_reader(wakeups);
    return Turn::Waited;
  }

  // The walk first, while it is free and fewer than half the cap of
  // candidates wait for a reader; then the next files no one reads yet.
  // False when there is nothing to do now.
  bool take_batch(Batch& batch) REQUIRES(mutex_) {
    if (stopping_) return false;
    if (walk_ && slots_.size() < MAX_FILES && slots_.unread() < MAX_FILES / 2) {
      batch.to_find = std::min(WALK_BATCH, MAX_FILES - slots_.size());
      batch.walk = std::exchange(walk_, std::nullopt);
      return true;
    }
    if (slots_.unread() == 0) return false;
    // Past the byte cap only the file the parser needs next is read.
    const bool over_cap = held_bytes_.at_cap();
    if (over_cap && slots_.front().state != Slot::State::Unread) return false;
    slots_.claim(over_cap ? 1 : batch.size, batch.claimed);
    return true;
  }

  // Walks, or reads and prepares the files claimed, without the lock. An
  // exception ends reading (fail); what the batch did so far is handed in
  // as usual.
  void work_on(Batch& batch) EXCLUDES(mutex_) {
    try {
      if (batch.to_find > 0) {
        walk_on(batch);
      } else {
        read_claimed(batch);
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Ends reading for `failure`: no batch is taken any more, the readers end
  // and the parser takes no file after those it has.
  void fail(std::exception_ptr failure) EXCLUDES(mutex_) {
    Wakeups wakeups{.all_readers = true};
    {
      system::MutexLock lock(mutex_);
      if (!failure_) failure_ = std::move(failure);
      stopping_ = true;
      wake_parser(wakeups);
    }
    wake(wakeups);
  }

  static void walk_on(Batch& batch) {
    while (batch.walk && batch.found.size() < batch.to_find) {
      std::optional<WalkItem> candidate = batch.walk->next();
      if (candidate) {
        batch.found.push_back(std::move(*candidate));
      } else {
        batch.walk.reset();  // the walk has ended
      }
    }
  }

  // A batch stops early once the files read hold the byte cap.
  void read_claimed(Batch& batch) EXCLUDES(mutex_) {
    batch.slow = false;
    for (Claim& claim : batch.claimed) {
      if (!batch.read.empty() && held_bytes_.at_cap()) break;
      const Clock::time_point start = Clock::now();
      File& file = batch.read.emplace_back(read_one(std::move(claim.candidate)));
      file.read_by_parser = batch.parser;
      if (Clock::now() - start >= STARVED) batch.slow = true;
      held_bytes_.add(size_of(file));
    }
    batch.size = batch.slow ? 1 : std::min(2 * batch.size, READ_BATCH);
  }

  // Reads and prepares one candidate. One that does not fit in memory
  // gives back what it took and is prepared as the failure out_of_memory().
  File read_one(WalkItem candidate) const {
    FileBytes content{std::in_place};
    std::optional<AnyPrepared> prepared;
    try {
      if (candidate.failure) {
        // What the walk could not look into is not read: its failure is its content.
        content = std::unexpected(*candidate.failure);
      } else if (auto read = disk_.read_file(candidate.path, *content); !read) {
        content = std::unexpected(read.error());
      } else {
        // What prepare makes may point into the bytes, which move with the
        // file from here on: bytes short enough for the string to hold in
        // itself would move to another address, so they too are put on the
        // heap, where a move leaves them.
        content->reserve(std::string().capacity() + 1);
      }
      prepared.emplace(prepare_(candidate, content));
    } catch (const std::bad_alloc&) {
      content = std::unexpected(out_of_memory());
      prepared.emplace(prepare_(candidate, content));
    }
    return File{std::move(candidate), std::move(content), std::move(*prepared)};
  }

  // Shares what a batch found or read, and gives back the files it did not
  // get to.
  void hand_in(Batch& batch, Wakeups& wakeups) REQUIRES(mutex_) {
    if (batch.to_find > 0) hand_in_found(batch, wakeups);
    if (!batch.claimed.empty()) hand_in_read(batch, wakeups);
  }

  void hand_in_found(Batch& batch, Wakeups& wakeups) REQUIRES(mutex_) {
    slots_.add(batch.found);
    batch.to_find = 0;
    if (batch.walk) {
      walk_ = std::exchange(batch.walk, std::nullopt);
    } else {
      walk_finished_ = true;
      wakeups.all_readers = true;  // idle readers end
    }
    // A reader for a batch of files, or the parser, which reads too while
    // reads are quick.
    if (idle_readers_ > 0 && slots_.unread() >= READ_BATCH) wakeups.one_reader = true;
    if (!reads_slow_ && slots_.unread() > 0) wake_parser(wakeups);
    if (walk_finished_ && slots_.empty()) wake_parser(wakeups);
  }

  void hand_in_read(Batch& batch, Wakeups& wakeups) REQUIRES(mutex_) {
    slots_.put_back(batch.claimed, batch.read);
    reads_slow_ = batch.slow;
    if (slots_.front().state == Slot::State::Read) wake_parser(wakeups);
  }

  // The files the parser is done with go where the next reader to take a
  // batch frees them. While no reader is left, or the readers have not come
  // for a read-ahead's worth of files, the parser keeps them and frees them
  // itself once it has let go of the lock, so that they hold no memory.
  void hand_in_spent() REQUIRES(mutex_) {
    if (live_readers_ == 0 || spent_files_.size() >= MAX_FILES) return;
    if (spent_files_.empty()) {
      spent_files_.swap(spent_);
      return;
    }
    std::move(spent_.begin(), spent_.end(), std::back_inserter(spent_files_));
    spent_.clear();
  }

  // The parser takes the run of files read from the first slot on.
  void take_ready(Wakeups& wakeups) REQUIRES(mutex_) {
    const std::size_t found_before = slots_.size();
    const std::size_t bytes = slots_.take_ready(taken_files_);
    if (slots_.size() == found_before) return;
    const std::size_t held = held_bytes_.release(bytes);
    if (idle_readers_ == 0) return;
    // Threads held back by a cap go on once half of it is free again.
    if (slots_.unread() > 0 && held > MAX_BYTES / 2 && held - bytes <= MAX_BYTES / 2) {
      wakeups.all_readers = true;
    }
    if (walk_ && found_before > MAX_FILES / 2 && slots_.size() <= MAX_FILES / 2) {
      wakeups.one_reader = true;
    }
  }

  // For a parser that waited STARVED: wakes an idle reader where there is
  // work, or starts another reader when every reader is busy.
  void call_a_reader(Wakeups& wakeups) REQUIRES(mutex_) {
    const bool can_walk = walk_ && slots_.size() < MAX_FILES;
    if (slots_.unread() == 0 && !can_walk) return;
    if (idle_readers_ > 0) {
      wakeups.one_reader = true;
      return;
    }
    if (live_readers_ < (first_read_slow() ? READERS : quick_readers())) start_reader();
  }

  // The file the parser needs next has been in flight for STARVED.
  bool first_read_slow() const REQUIRES(mutex_) {
    return !slots_.empty() && slots_.front().state == Slot::State::Reading &&
           Clock::now() - slots_.front().claimed_at >= STARVED;
  }

  bool all_read() const REQUIRES(mutex_) { return walk_finished_ && slots_.unread() == 0; }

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

  // Set once; used by every reading thread at once.
  system::PatientDisk& disk_;
  const Prepare prepare_;

  system::Mutex mutex_;
  std::condition_variable parser_wakeup_;  // the parser waits for its next file
  std::condition_variable reader_wakeup_;  // idle readers wait for a batch
  std::optional<DirWalk> walk_ GUARDED_BY(mutex_);
  bool walk_finished_ GUARDED_BY(mutex_) = false;
  Slots slots_ GUARDED_BY(mutex_);
  HeldBytes held_bytes_;
  bool reads_slow_ GUARDED_BY(mutex_) = false;  // the last batch handed in had a slow read
  std::size_t idle_readers_ GUARDED_BY(mutex_) = 0;
  std::size_t live_readers_ GUARDED_BY(mutex_) = 0;
  std::vector<std::thread> readers_ GUARDED_BY(mutex_);
  std::vector<File> spent_files_ GUARDED_BY(mutex_);  // for the next reader to free
  bool parser_waiting_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::exception_ptr failure_ GUARDED_BY(mutex_);  // what ended reading, if anything

  // The parser's own: its batch, the files it has taken, the one next()
  // handed out last, and those it is done with.
  Batch parser_batch_;
  std::deque<File> taken_files_;
  std::optional<File> current_;
  std::vector<File> spent_;
};

UntypedReadAhead::UntypedReadAhead(DirWalk walk, system::PatientDisk& disk, Prepare prepare)
    : scheduler_(std::make_unique<Scheduler>(std::move(walk), disk, std::move(prepare))) {}

UntypedReadAhead::~UntypedReadAhead() = default;

UntypedReadAhead::File* UntypedReadAhead::next() { return scheduler_->next(); }

std::exception_ptr UntypedReadAhead::failure() const { return scheduler_->failure(); }

}  // namespace common::pipeline
