#include "common/system/patience.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <expected>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "common/system/os_error.h"
#include "support/io_errors.h"

namespace common::system {
namespace {

using std::chrono::milliseconds;

// A transient OS code of the system at hand: EIO, or on Windows the code
// a dropped share gives.
IoError transient_error() {
#ifdef _WIN32
  return IoError::from_os(64);  // ERROR_NETNAME_DELETED
#else
  return IoError::from_os(EIO);
#endif
}

// A patience whose waits are recorded, and a call that fails a given number
// of times before it succeeds.
struct Fixture {
  std::vector<milliseconds> waits;
  Patience patience{[this](milliseconds wait) { waits.push_back(wait); }};
  std::size_t calls = 0;

  std::expected<int, IoError> fail_times(std::size_t failures, const IoError& error) {
    return patience.retry([&]() -> std::expected<int, IoError> {
      if (calls++ < failures) return std::unexpected(error);
      return 42;
    });
  }
  // Whether the patience is used up, as the next call finds it: a call that
  // fails once with a hiccup is given up at once instead of made again.
  // Leaves the counts as they were.
  bool used_up() {
    const std::size_t calls_before = calls;
    const std::size_t waits_before = waits.size();
    calls = 0;
    const bool given_up = !fail_times(1, transient_error());
    calls = calls_before;
    waits.resize(waits_before);
    return given_up;
  }
  milliseconds waited() const {
    milliseconds sum{0};
    for (const auto wait : waits) sum += wait;
    return sum;
  }
};

TEST(Patience, WaitsOutAFailureThatPassesWithShortWaitsThatGrow) {
  Fixture f;
  ASSERT_EQ(f.fail_times(3, transient_error()), 42);
  EXPECT_EQ(f.calls, 4u);
  EXPECT_EQ(f.waits,
            (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400)}));
}

TEST(Patience, GivesUpAfterTenSecondsOfWaitsAndThenTriesOnceUntilACallSucceeds) {
  Fixture f;
  const auto given_up = f.fail_times(1000, transient_error());
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error().os_code(), transient_error().os_code());
  EXPECT_GE(f.waited(), milliseconds(10000));
  EXPECT_LE(f.waited(), milliseconds(12000));
  for (const auto wait : f.waits) EXPECT_LE(wait, Patience::LONGEST_WAIT);
  EXPECT_TRUE(f.used_up());

  // The server is gone: each later call is tried once, without a wait.
  const std::size_t waits = f.waits.size();
  f.calls = 0;
  EXPECT_FALSE(f.fail_times(1000, transient_error()));
  EXPECT_EQ(f.calls, 1u);
  EXPECT_EQ(f.waits.size(), waits);

  // Once a call succeeds, patience is back.
  f.calls = 0;
  EXPECT_EQ(f.fail_times(0, transient_error()), 42);
  EXPECT_FALSE(f.used_up());
  f.calls = 0;
  EXPECT_EQ(f.fail_times(2, transient_error()), 42);
  EXPECT_EQ(f.waits.size(), waits + 2);
}

TEST(Patience, ASuccessThatMayComeFromACacheDoesNotShowTheServerIsBack) {
  Fixture f;
  ASSERT_FALSE(f.fail_times(1000, transient_error()));
  ASSERT_TRUE(f.used_up());
  const auto from_cache = f.patience.retry([] { return std::expected<int, IoError>(1); },
                                           Patience::Success::MayBeCached);
  EXPECT_EQ(from_cache, 1);
  EXPECT_TRUE(f.used_up());
}

TEST(Patience, LeavesAFailureThatStaysAsItIsWithoutAWait) {
  const IoError lasting[] = {
      IoError::from_errno(ENOENT),       IoError::from_errno(EACCES),
      IoError::from_errno(ENOSPC),       IoError::from_errno(EROFS),
      IoError::from_errno(ENAMETOOLONG), test_support::failure_of_kind(ErrorKind::Other),
  };
  for (const auto& error : lasting) {
    SCOPED_TRACE(error.debug());
    Fixture f;
    const auto result = f.fail_times(1, error);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().debug(), error.debug());
    EXPECT_EQ(f.calls, 1u);
    EXPECT_TRUE(f.waits.empty());
  }
}

TEST(Patience, ReadsAFileThatEndedShortAgain) {
  Fixture f;
  EXPECT_EQ(f.fail_times(1, test_support::failure_of_kind(ErrorKind::UnexpectedEof)), 42);
  EXPECT_EQ(f.calls, 2u);
}

TEST(Patience, RepeatsACallWithTheSameWaitsUntilItIsDoneOrThePatienceIsUsedUp) {
  struct Case {
    std::size_t done_at;  // the call whose result is done; 0: none
    std::size_t calls;
    milliseconds waited;
  };
  for (const Case& c : std::vector<Case>{
           {1, 1, milliseconds(0)},
           {3, 3, milliseconds(300)},
           {0, 10, milliseconds(11100)},
       }) {
    Fixture f;
    const std::size_t last = f.patience.repeat_until(
        [&] { return ++f.calls; }, [&](std::size_t call) { return call == c.done_at; });
    EXPECT_EQ(last, c.calls) << c.done_at;
    EXPECT_EQ(f.waited(), c.waited) << c.done_at;
  }
  // A file that is still written is no failure of the server.
  Fixture f;
  f.patience.repeat_until([] { return 0; }, [](int) { return false; });
  EXPECT_FALSE(f.used_up());
}

}  // namespace
}  // namespace common::system
