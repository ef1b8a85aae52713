#include "common/run.h"

#include <cerrno>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace common
