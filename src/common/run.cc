#include "common/run.h"

#include <fmt/format.h>

#include "common/system/console.h"
#include "common/system/gathered_output.h"

namespace common {

RunError RunError::from(const formats::FormatError& error) {
  RunError run_error{error.display(), {}};
  if (const auto* cause = error.source()) run_error.causes.push_back(cause->display());
  return run_error;
}

RunError RunError::from(const log::LogSetupError& error) {
  RunError run_error{error.message, {}};
  if (error.cause) run_error.causes.push_back(error.cause->display());
  return run_error;
}

RunError RunError::from(std::exception_ptr failure) {
  return {"The run failed: " + formats::failure_reason(std::move(failure)), {}};
}

namespace {

// `text` with every line after the first indented by `indent` spaces.
std::string indent_following_lines(std::string_view text, std::size_t indent) {
  std::string out;
  std::string line_break(1 + indent, ' ');
  line_break.front() = '\n';
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out.append(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    out += line_break;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string format_error_report(const RunError& error) {
  std::string report = "Error: " + error.text;
  if (!error.causes.empty()) {
    report += "\n\nCaused by:";
    const bool numbered = error.causes.size() > 1;
    for (std::size_t i = 0; i < error.causes.size(); ++i) {
      if (numbered) {
        report += fmt::format("\n{:>5}: {}", i, indent_following_lines(error.causes[i], 7));
      } else {
        report += "\n    " + indent_following_lines(error.causes[i], 4);
      }
    }
  }
  report += '\n';
  return report;
}

int exit_status(const std::expected<void, RunError>& result) {
  if (result) return 0;
  const std::string report = format_error_report(result.error());
  // Nothing more can be done if standard error is gone; the status stays 1.
  (void)system::write_to_standard_error(report);
  return 1;
}

system::console::Pause pause_after(const std::expected<void, RunError>& result,
                                   std::size_t problems) {
  using system::console::Pause;
  return result && problems == 0 ? Pause::UpToLimit : Pause::UntilEnter;
}

int finish_run(const std::expected<void, RunError>& result) {
  // The log is written out before anything else shows; a failure to write
  // it was the log's to report.
  (void)system::standard_output().write_out();
  const int status = exit_status(result);
  system::console::pause_if_own_window(pause_after(result, log::problems_reported()));
  return status;
}

}  // namespace common
