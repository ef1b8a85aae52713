// Waiting out a file server's hiccup: a call that fails with a transient
// error (transient_error.h) is made again after a short wait that grows,
// until it succeeds, fails for another reason, or has waited PATIENCE in
// all. A server that is gone must not hold a run for hours, so once one call
// has used up its patience, every later call gets a single try without
// waiting, until a call succeeds again; then patience is back.
//
// What another program holding a file does is another matter: files.h's
// IfHeld waits for that on its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

#include "common/system/transient_error.h"

namespace common::system {

class Patience {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // A lost request that the client repeats passes within a fraction of a
  // second, so the first wait is short. A dropped connection takes a few
  // seconds to be made again, a file server that fails over to its partner
  // up to about ten: the waits double up to LONGEST_WAIT, so a server that
  // is back is noticed within 2 seconds, and stop once they reach PATIENCE
  // in all. The waits are 0.1, 0.2, 0.4, 0.8, 1.6, 2, 2, 2, 2 seconds:
  // 11.1 seconds and ten tries per call.
  static constexpr std::chrono::milliseconds FIRST_WAIT{100};
  static constexpr std::chrono::milliseconds LONGEST_WAIT{2000};
  static constexpr std::chrono::milliseconds PATIENCE{10000};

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
  // succeeds, fails for good or has used up the patience; its last result.
  // Safe to use from several threads at once. On success it costs one
  // atomic load: nothing is added to the path that succeeds.
  template <typename Call>
  std::invoke_result_t<Call&> retry(Call&& call,
                                    Success first_success = Success::ShowsServerIsBack) {
    auto result = call();
    if (result) {
      if (first_success == Success::ShowsServerIsBack) settle();
      return result;
    }
    if (!is_transient(result.error()) || exhausted_.load(std::memory_order_relaxed)) {
      return result;
    }
    result = repeat_after_waits(
        call, [](const auto& tried) { return tried || !is_transient(tried.error()); },
        std::move(result));
    if (result) {
      settle();
    } else if (is_transient(result.error())) {
      exhausted_.store(true, std::memory_order_relaxed);
    }
    return result;
  }

  // Makes `call` until `done(result)` holds, with the waits of retry in
  // between, or until they have added up to PATIENCE; its last result.
  // `done` sees each result once, in turn, the last one included. For
  // what is no failure of a server, such as a file that another program is
  // still writing: it neither uses up the patience nor gives it back.
  template <typename Call, typename Done>
  std::invoke_result_t<Call&> repeat_until(Call&& call, Done&& done) {
    return repeat_after_waits(call, done, call());
  }

 private:
  // Makes `call` again after each wait until `done` holds for `result`,
  // the last call's, or the waits have added up to PATIENCE; the last
  // result. The waits are 0.1 s and then twice the one before, up to
  // LONGEST_WAIT.
  template <typename Call, typename Done, typename Result>
  Result repeat_after_waits(Call& call, Done&& done, Result result) {
    std::chrono::milliseconds waited{0};
    for (auto wait = FIRST_WAIT; !done(result) && waited < PATIENCE;
         wait = std::min(2 * wait, LONGEST_WAIT)) {
      sleep_(wait);
      waited += wait;
      result = call();
    }
    return result;
  }

  void settle() {
    if (exhausted_.load(std::memory_order_relaxed)) {
      exhausted_.store(false, std::memory_order_relaxed);
    }
  }

  Sleep sleep_;
  // From a call that used up its patience until a call succeeds.
  std::atomic<bool> exhausted_{false};
};

// The process's patience, which sleeps for real: one for every file call of
// the run, as a run's files usually share one server.
Patience& patience();

}  // namespace common::system
