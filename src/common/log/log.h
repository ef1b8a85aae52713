// The one process-wide log: every record goes to standard output and to
// log.txt in the working directory as "YYYY-MM-DD HH:MM:SS message\n".
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "common/log/line_format.h"
#include "common/system/io_error.h"
#include "common/system/patient_disk.h"

namespace common::log {

inline constexpr std::string_view LOG_BASENAME = "log";
inline constexpr std::string_view LOG_SUFFIX = "txt";
// "log.txt": the log file, which input discovery never takes for input.
const std::string& log_file_name();

inline constexpr std::chrono::seconds FLUSH_INTERVAL{1};

// Why the log could not be set up.
struct LogSetupError {
  std::string message;
  std::optional<system::IoError> cause;
};

// While it lives, the log is installed. Releasing it writes out everything
// still buffered.
class LoggingHandle {
 public:
  explicit LoggingHandle(std::shared_ptr<spdlog::logger> logger);
  LoggingHandle(LoggingHandle&& other) noexcept = default;
  LoggingHandle& operator=(LoggingHandle&&) = delete;
  ~LoggingHandle();

  void flush();

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

std::expected<LoggingHandle, LogSetupError> initialize_logger(
    system::PatientDisk& disk = system::patient_disk());

// The installed logger, or null before set-up (then every record is dropped).
spdlog::logger* active_logger();
// Installs `logger` as the process-wide log; null uninstalls.
void set_active_logger(std::shared_ptr<spdlog::logger> logger);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  if (auto* logger = active_logger()) logger->info(format, std::forward<Args>(args)...);
}

// Counts a warning, or a notice that log.txt cannot be written, for
// problems_reported.
void count_problem();
// The warnings logged and the log file's failures reported since the process
// started: a run with one skipped something, or kept its log on screen only,
// and the user must see it.
std::size_t problems_reported();

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  if (auto* logger = active_logger()) {
    count_problem();
    logger->warn(format, std::forward<Args>(args)...);
  }
}

inline bool info_enabled() {
  auto* logger = active_logger();
  return logger != nullptr && logger->should_log(spdlog::level::info);
}

}  // namespace common::log
