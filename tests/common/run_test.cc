#include "common/run.h"

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "support/memory_disk.h"
#include "support/run_tool.h"

namespace common {
namespace {

using formats::FormatError;

TEST(ErrorReport, ShowsTextAndCauses) {
  const struct {
    RunError error;
    std::string report;
  } cases[] = {
      {RunError::from(FormatError::mandantennummer_not_found()),
       "Error: Mandantennummer not found\n"},
      {RunError::from(FormatError(system::IoError::from_errno(ENOENT))),
       "Error: IoError occurred\n\nCaused by:\n    " +
           system::IoError::from_errno(ENOENT).display() + "\n"},
      {RunError::from(FormatError::reading_failed("not enough memory")),
       "Error: Reading files failed: not enough memory\n"},
      {RunError::from(std::make_exception_ptr(std::bad_alloc())),
       "Error: The run failed: not enough memory\n"},
      {RunError::from(std::make_exception_ptr(std::logic_error("read-ahead slots overrun"))),
       "Error: The run failed: read-ahead slots overrun\n"},
      {RunError{"outer", {"middle", "inner"}},
       "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n"},
      {RunError{"outer", {"first line\nsecond line"}},
       "Error: outer\n\nCaused by:\n    first line\n    second line\n"},
      {RunError{"outer", {"a\nb", "c"}},
       "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
      {RunError::from(log::LogSetupError{
           "Log file cannot be written because the specified path is not a directory", {}}),
       "Error: Log file cannot be written because the specified path is not a directory\n"},
      {RunError::from(log::LogSetupError{
           "Log cannot be written, e.g. because the configured output directory is not accessible",
           system::IoError::from_errno(EACCES)}),
       "Error: Log cannot be written, e.g. because the configured output directory is not "
       "accessible\n\nCaused by:\n    " +
           system::IoError::from_errno(EACCES).display() + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_error_report(c.error), c.report);
}

// A double-click's window closes by itself only when it holds nothing the
// user has to read: the error report exists in no file, and a skipped file is
// easily missed in a log that scrolls on.
TEST(PauseAfter, WaitsForEnterAfterAFailureOrAProblem) {
  using system::console::Pause;
  const std::expected<void, RunError> clean;
  const std::expected<void, RunError> failed =
      std::unexpected(RunError::from(FormatError(system::IoError::from_errno(EACCES))));
  const struct {
    const std::expected<void, RunError>* result;
    std::size_t problems;
    Pause pause;
  } cases[] = {
      {&clean, 0, Pause::UpToLimit},
      {&clean, 1, Pause::UntilEnter},
      {&failed, 0, Pause::UntilEnter},
      {&failed, 3, Pause::UntilEnter},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pause_after(*c.result, c.problems), c.pause)
        << (*c.result ? "clean" : "failed") << ", " << c.problems << " problems";
  }
}

// A converter whose reading pass logs a file and then meets a fault of the
// program on the tool's own thread.
struct FaultyConverter {
  std::expected<void, FormatError> read_files(system::PatientDisk&) {
    log::info("Reading file Export_048274_11_2023.csv");
    throw std::logic_error("read-ahead slots overrun");
  }
  std::expected<void, FormatError> write_files(system::PatientDisk&) const { return {}; }
};

// The run ends as any failed run does, with its report, and log.txt holds
// everything logged before the fault.
TEST(RunConversion, AnExceptionOfThePassesEndsTheRunWithItsReportAndTheLog) {
  test_support::MemoryDisk disk;
  const auto result = run_conversion<FaultyConverter>("Starting a converter", disk.patient());
  // The log stays installed after a run; its background flush must not go
  // on with this disk.
  log::set_active_logger(nullptr);
  spdlog::drop_all();
  ASSERT_FALSE(result);
  EXPECT_EQ(format_error_report(result.error()),
            "Error: The run failed: read-ahead slots overrun\n");
  ASSERT_TRUE(disk.files.contains("/log.txt"));
  EXPECT_EQ(
      test_support::log_messages(disk.files.at("/log.txt")),
      (std::vector<std::string>{"Starting a converter", "Reading file Export_048274_11_2023.csv"}));
}

}  // namespace
}  // namespace common
