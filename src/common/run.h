// The fixed run sequence shared by the tools: set up the log, say which tool
// starts, read all input, write all output, flush the log. A failure ends the
// run with an error report on standard error and exit status 1.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/formats/format_error.h"
#include "common/log/log.h"
#include "common/system/console.h"
#include "common/system/heap.h"
#include "common/system/patient_disk.h"

namespace common {

// The error a failed run ends with: its text and the texts of its causes,
// the direct cause first.
struct RunError {
  std::string text;
  std::vector<std::string> causes;

  static RunError from(const formats::FormatError& error);
  static RunError from(const log::LogSetupError& error);
  // An exception that left the passes: a fault of the program, or memory
  // run out beyond a single file's.
  static RunError from(std::exception_ptr failure);
};

// "Error: " with the error's text, its causes after "Caused by:", and "\n".
std::string format_error_report(const RunError& error);

// Writes the report of a failed run to standard error; returns the exit status.
int exit_status(const std::expected<void, RunError>& result);

// How a window of the run's own waits at the end: until Enter after a failed
// run or one with `problems` (log::problems_reported: files skipped, a log
// file not written), so that the report or the warnings stay on screen until
// read; up to the limit after a clean run.
system::console::Pause pause_after(const std::expected<void, RunError>& result,
                                   std::size_t problems);

// Ends a run: the report of a failure on standard error, then, in a window
// of the run's own (a double-click), the wait for Enter that pause_after
// gives. Returns the exit status.
int finish_run(const std::expected<void, RunError>& result);

// Runs one converter through the whole sequence. The converter is released
// before the logging handle, so the log is written out last, also when an
// exception leaves the passes: that ends the run with its report, like any
// other failure, and not the process without either. Every file access of
// the run goes through `disk`.
template <typename Converter>
std::expected<void, RunError> run_conversion(std::string_view start_message,
                                             system::PatientDisk& disk = system::patient_disk()) {
  system::grow_heap_in_large_steps();
  auto logging = log::initialize_logger(disk);
  if (!logging) return std::unexpected(RunError::from(logging.error()));
  log::info("{}", start_message);
  std::expected<void, formats::FormatError> passes;
  try {
    Converter converter;
    passes = converter.read_files(disk);
    if (passes) passes = converter.write_files(disk);
  } catch (...) {
    return std::unexpected(RunError::from(std::current_exception()));
  }
  if (!passes) return std::unexpected(RunError::from(passes.error()));
  logging->flush();
  return {};
}

}  // namespace common
