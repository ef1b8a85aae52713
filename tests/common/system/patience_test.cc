#include "common/system/patience.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "common/system/os_error.h"
#include "support/io_errors.h"

namespace common::system {
namespace {

using std::chrono::milliseconds;

using test_support::held_file;
IoError transient_error() { return test_support::hiccup(); }

// A patience on a clock of its own that its waits move on, and calls whose
// outcome depends on that clock.
struct Fixture {
  milliseconds now{0};
  std::vector<milliseconds> waits;
  Patience patience{[this](milliseconds wait) {
    waits.push_back(wait);
    now += wait;
  }};
  std::size_t calls = 0;

  // A call that fails with `failure(now)` as long as that gives one.
  std::expected<int, IoError> call_until(
      const std::function<std::optional<IoError>(milliseconds)>& failure) {
    return patience.retry([&]() -> std::expected<int, IoError> {
      ++calls;
      if (auto failed = failure(now)) return std::unexpected(*failed);
      return 42;
    });
  }
  // A call that fails with `error` until the clock reaches `until`.
  std::expected<int, IoError> failing_until(milliseconds until, const IoError& error) {
    return call_until([&](milliseconds at) -> std::optional<IoError> {
      if (at < until) return error;
      return std::nullopt;
    });
  }
  std::expected<int, IoError> failing_always(const IoError& error) {
    return failing_until(milliseconds::max(), error);
  }
  // Whether the patience with the server is used up, as the next call finds
  // it: a call that fails once with a hiccup is given up at once instead of
  // made again. Leaves the clock and the counts as they were.
  bool used_up() {
    const milliseconds saved_now = now;
    const std::vector<milliseconds> saved_waits = waits;
    const std::size_t saved_calls = calls;
    const bool given_up = !failing_until(now + milliseconds(1), transient_error());
    now = saved_now;
    waits = saved_waits;
    calls = saved_calls;
    return given_up;
  }
};

// A server that stumbles for a moment or fails over to its partner is back
// within about ten seconds: the call waits for it, and notices it within two
// seconds of its return. A lost request passes within a fraction of one.
TEST(Patience, WaitsForAServerThatComesBackAndNoticesItWithinTwoSeconds) {
  for (const milliseconds back :
       {milliseconds(1), milliseconds(50), milliseconds(700), milliseconds(2500),
        milliseconds(6000), milliseconds(9000), milliseconds(10000)}) {
    SCOPED_TRACE(back.count());
    Fixture f;
    ASSERT_EQ(f.failing_until(back, transient_error()), 42);
    EXPECT_GE(f.now, back);
    EXPECT_LE(f.now - back, milliseconds(2000));
    if (back < milliseconds(100)) {
      EXPECT_LT(f.now, milliseconds(500)) << "a lost request passes within a fraction of a second";
    }
    EXPECT_FALSE(f.used_up());
  }
}

TEST(Patience, WaitsAtLeastTenSecondsInAllBeforeGivingUpAndThenTriesOnceUntilACallSucceeds) {
  Fixture f;
  const auto given_up = f.failing_always(transient_error());
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error().os_code(), transient_error().os_code());
  EXPECT_GE(f.now, milliseconds(10000));
  // Not much more either: a server that is gone does not hold the run.
  EXPECT_LE(f.now, milliseconds(12000));
  for (const auto wait : f.waits) EXPECT_LE(wait, milliseconds(2000));
  EXPECT_TRUE(f.used_up());

  // The server is gone: each later call is tried once, without a wait.
  const milliseconds given_up_at = f.now;
  f.calls = 0;
  EXPECT_FALSE(f.failing_always(transient_error()));
  EXPECT_EQ(f.calls, 1u);
  EXPECT_EQ(f.now, given_up_at);

  // Once a call succeeds, patience is back.
  EXPECT_EQ(f.failing_until(f.now, transient_error()), 42);
  EXPECT_FALSE(f.used_up());
  f.calls = 0;
  EXPECT_EQ(f.failing_until(f.now + milliseconds(1000), transient_error()), 42);
  EXPECT_GT(f.calls, 1u);
}

TEST(Patience, ASuccessThatMayComeFromACacheDoesNotShowTheServerIsBack) {
  Fixture f;
  ASSERT_FALSE(f.failing_always(transient_error()));
  ASSERT_TRUE(f.used_up());
  const auto from_cache = f.patience.retry([] { return std::expected<int, IoError>(1); },
                                           Patience::Success::MayBeCached);
  EXPECT_EQ(from_cache, 1);
  EXPECT_TRUE(f.used_up());
}

TEST(Patience, LeavesAFailureThatStaysAsItIsWithoutAWait) {
  const IoError lasting[] = {
      IoError::from_errno(ENOENT),
      IoError::from_errno(EACCES),
      IoError::from_errno(ENOSPC),
      IoError::from_errno(EROFS),
      IoError::from_errno(ENAMETOOLONG),
      test_support::failure_of_kind(ErrorKind::Other),
      // The system's answer for a held file, where the files did not say
      // that another program holds it.
      IoError::from_os(32),
  };
  for (const auto& error : lasting) {
    SCOPED_TRACE(error.debug());
    Fixture f;
    const auto result = f.failing_always(error);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().debug(), error.debug());
    EXPECT_EQ(f.calls, 1u);
    EXPECT_TRUE(f.waits.empty());
  }
}

TEST(Patience, ReadsAFileThatEndedShortAgain) {
  Fixture f;
  EXPECT_EQ(
      f.failing_until(milliseconds(1), test_support::failure_of_kind(ErrorKind::UnexpectedEof)),
      42);
  EXPECT_EQ(f.calls, 2u);
}

// A virus scanner's look at a file costs the call little more than the look;
// a file held for seconds is waited for up to about three, then its failure
// stands. Neither is a failure of the server.
TEST(Patience, WaitsForAFileHeldForAMomentThenGivesItUp) {
  for (const milliseconds released :
       {milliseconds(5), milliseconds(100), milliseconds(1000), milliseconds(2900)}) {
    SCOPED_TRACE(released.count());
    Fixture f;
    ASSERT_EQ(f.failing_until(released, held_file()), 42);
    EXPECT_LE(f.now - released, milliseconds(500));
    if (released <= milliseconds(100)) {
      EXPECT_LT(f.now, milliseconds(250)) << "a look of some milliseconds costs some more";
    }
  }
  Fixture f;
  const auto given_up = f.failing_always(held_file());
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error().debug(), held_file().debug());
  EXPECT_GE(f.now, milliseconds(3000));
  EXPECT_LT(f.now, milliseconds(4000));
  EXPECT_FALSE(f.used_up());
}

// A file held while the server is gone is still waited for, and a call that
// fails now for one reason, now for the other, waits for each within its own
// budget.
TEST(Patience, WaitsForAHeldFileAndForTheServerEachWithinItsBudget) {
  Fixture f;
  ASSERT_FALSE(f.failing_always(transient_error()));
  ASSERT_TRUE(f.used_up());
  const milliseconds start = f.now;
  EXPECT_EQ(f.failing_until(f.now + milliseconds(1000), held_file()), 42);
  EXPECT_GE(f.now - start, milliseconds(1000));
  EXPECT_FALSE(f.used_up()) << "the call that succeeded shows the server is back";

  // Held for the first two seconds, then the server stumbles for eight.
  Fixture mixed;
  EXPECT_EQ(mixed.call_until([](milliseconds at) -> std::optional<IoError> {
    if (at < milliseconds(2000)) return held_file();
    if (at < milliseconds(10000)) return transient_error();
    return std::nullopt;
  }),
            42);
  // Held for good, with hiccups in between: given up once held for its budget.
  Fixture flaky;
  const auto given_up = flaky.call_until([&](milliseconds) -> std::optional<IoError> {
    return flaky.calls % 3 == 0 ? transient_error() : held_file();
  });
  ASSERT_FALSE(given_up);
  EXPECT_LT(flaky.now, milliseconds(20000));
}

TEST(Patience, RepeatsACallUntilItIsDoneOrTenSecondsOfWaitsHavePassed) {
  for (const milliseconds done_at : {milliseconds(0), milliseconds(300), milliseconds(5000)}) {
    SCOPED_TRACE(done_at.count());
    Fixture f;
    const milliseconds last = f.patience.repeat_until(
        [&] {
          ++f.calls;
          return f.now;
        },
        [&](milliseconds at) { return at >= done_at; });
    EXPECT_GE(last, done_at);
    EXPECT_LE(last - done_at, milliseconds(2000));
    if (done_at == milliseconds(0)) {
      EXPECT_EQ(f.calls, 1u);
    }
  }
  // Never done: given up after ten seconds of waits or a little more.
  Fixture f;
  f.patience.repeat_until([] { return 0; }, [](int) { return false; });
  EXPECT_GE(f.now, milliseconds(10000));
  EXPECT_LE(f.now, milliseconds(12000));
  // A file that is still written is no failure of the server.
  EXPECT_FALSE(f.used_up());
}

}  // namespace
}  // namespace common::system
