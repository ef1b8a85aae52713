// Waiting out what passes. A call fails for a moment when a file server
// stumbles (a transient error, transient_error.h) or when another program
// holds the file for a moment (ErrorKind::FileHeld: virus scanners, the
// search indexer and sync clients do that on Windows right after a file is
// written or while it is read). Such a call is made again after a short wait
// that grows, until it succeeds, fails for another reason, or its waits for
// that reason have added up to their budget; then its failure stands.
//
// A server that is gone must not hold a run for hours, so once one call has
// used up its patience with the server, every later call gets a single try
// without waiting for it, until a call succeeds again; then patience is back.
// A file held for the whole run, as a spreadsheet program or the payroll
// system holds it, costs that file its own budget and no other file any.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

#include "common/system/io_error.h"
#include "common/system/transient_error.h"

namespace common::system {

class Patience {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // Waits that double from `first` up to `longest`, until they have added up
  // to `at_least` or more.
  struct Waits {
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;
    std::chrono::milliseconds at_least;
  };

  // A lost request that the client repeats passes within a fraction of a
  // second, so the first wait is short. A dropped connection takes a few
  // seconds to be made again, a file server that fails over to its partner
  // up to about ten: the waits double up to 2 s, so a server that is back is
  // noticed within 2 seconds, and stop once they add up to 10 s or more. They
  // are 0.1, 0.2, 0.4, 0.8, 1.6, 2, 2, 2, 2 seconds: 11.1 s and ten tries.
  static constexpr Waits FOR_SERVER{std::chrono::milliseconds(100), std::chrono::milliseconds(2000),
                                    std::chrono::milliseconds(10000)};
  // A virus scanner or an indexer looks at a file for some milliseconds, so
  // the first waits are very short; a file still held after about 3 seconds
  // is held for longer than a look. The waits are 10, 20, 40, 80, 160, 320
  // ms and then 0.5 s, five times: 3.13 s and twelve tries.
  static constexpr Waits FOR_HELD_FILE{std::chrono::milliseconds(10),
                                       std::chrono::milliseconds(500),
                                       std::chrono::milliseconds(3000)};

  // Waits through `sleep`; tests hand in one that only counts.
  explicit Patience(Sleep sleep);
  Patience(const Patience&) = delete;
  Patience& operator=(const Patience&) = delete;

  // Whether a call's success shows that the server answers again. A call
  // that goes on with what an earlier one opened (the next entries of a
  // listing) may be answered from the system's cache while the server is
  // gone; only a call that opens something again shows it is back.
  enum class Success { ShowsServerIsBack, MayBeCached };

  // Makes `call` (returning a std::expected with an IoError) until it
  // succeeds, fails for good or has used up the patience for what it fails
  // with; its last result. A call that fails now for one reason, now for the
  // other, waits for each within its budget. Safe to use from several
  // threads at once. On success it costs one atomic load: nothing is added
  // to the path that succeeds.
  template <typename Call>
  std::invoke_result_t<Call&> retry(Call&& call,
                                    Success first_success = Success::ShowsServerIsBack) {
    auto result = call();
    if (result) {
      if (first_success == Success::ShowsServerIsBack) restore();
      return result;
    }
    Schedule server(FOR_SERVER);
    Schedule held(FOR_HELD_FILE);
    while (!result) {
      std::chrono::milliseconds wait{0};
      if (result.error().kind() == ErrorKind::FileHeld) {
        if (!held.next(wait)) return result;
      } else if (is_transient(result.error())) {
        if (exhausted_.load(std::memory_order_relaxed)) return result;
        if (!server.next(wait)) {
          exhausted_.store(true, std::memory_order_relaxed);
          return result;
        }
      } else {
        return result;
      }
      sleep_(wait);
      result = call();
    }
    // Made again after a wait, the call opened what it needs afresh.
    restore();
    return result;
  }

  // Makes `call` until `done(result)` holds, with the waits for a server in
  // between, or until they have added up to their budget; its last result.
  // `done` sees each result once, in turn, the last one included. For
  // what is no failure of a server, such as a file that another program is
  // still writing: it neither uses up the patience nor gives it back.
  template <typename Call, typename Done>
  std::invoke_result_t<Call&> repeat_until(Call&& call, Done&& done) {
    auto result = call();
    Schedule schedule(FOR_SERVER);
    std::chrono::milliseconds wait{0};
    while (!done(result) && schedule.next(wait)) {
      sleep_(wait);
      result = call();
    }
    return result;
  }

 private:
  // The waits of one call for one reason, in turn.
  class Schedule {
   public:
    explicit Schedule(const Waits& waits) : waits_(waits), wait_(waits.first) {}
    // The next wait, or false once the waits have added up to their budget.
    bool next(std::chrono::milliseconds& wait) {
      if (waited_ >= waits_.at_least) return false;
      wait = wait_;
      waited_ += wait_;
      wait_ = std::min(2 * wait_, waits_.longest);
      return true;
    }

   private:
    Waits waits_;
    std::chrono::milliseconds wait_;
    std::chrono::milliseconds waited_{0};
  };

  void restore() {
    if (exhausted_.load(std::memory_order_relaxed)) {
      exhausted_.store(false, std::memory_order_relaxed);
    }
  }

  Sleep sleep_;
  // From a call that used up its patience with the server until a call
  // succeeds.
  std::atomic<bool> exhausted_{false};
};

// The process's patience, which sleeps for real: one for every file call of
// the run, as a run's files usually share one server.
Patience& patience();

}  // namespace common::system
