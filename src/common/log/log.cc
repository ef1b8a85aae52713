#include "common/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "common/console.h"
#include "common/log_sink.h"
#include "common/platform.h"

namespace common::log {

namespace {

std::shared_ptr<spdlog::logger> installed_logger;
std::atomic<spdlog::logger*> active{nullptr};

void report_log_failure(const std::string& message) {
  (void)console::write_text(stderr, fmt::format("Log error: {}\n", message));
}

}  // namespace

const std::string& log_file_name() {
  static const std::string name = fmt::format("{}.{}", LOG_BASENAME, LOG_SUFFIX);
  return name;
}

void custom_format_simple(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point now,
                          std::string_view message) {
  // Records come many per second: the date and time text is made once a second.
  thread_local std::time_t cached_second = -1;
  thread_local char cached_text[32];
  thread_local std::size_t cached_length = 0;
  const std::time_t second = std::chrono::system_clock::to_time_t(now);
  if (second != cached_second) {
    const std::tm tm = platform::local_time(second);
    cached_length = std::strftime(cached_text, sizeof cached_text, "%Y-%m-%d %H:%M:%S", &tm);
    cached_second = second;
  }
  out.append(cached_text, cached_text + cached_length);
  out.push_back(' ');
  out.append(message.data(), message.data() + message.size());
}

spdlog::logger* active_logger() { return active.load(std::memory_order_acquire); }

void set_active_logger(std::shared_ptr<spdlog::logger> logger) {
  active.store(logger.get(), std::memory_order_release);
  installed_logger = std::move(logger);
}

LoggingHandle::LoggingHandle(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

LoggingHandle::~LoggingHandle() {
  if (logger_) logger_->flush();
}

void LoggingHandle::flush() { logger_->flush(); }

std::expected<LoggingHandle, LogSetupError> initialize_logger() {
  // Notices and the error report go to standard error: "\n" must stay "\n".
  platform::use_binary_output();
  const std::filesystem::path directory = ".";
  const std::string not_accessible =
      "Log cannot be written, e.g. because the configured output directory is not accessible";
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (!ec && !std::filesystem::is_directory(directory, ec) && !ec) {
    return std::unexpected(LogSetupError{
        "Log file cannot be written because the specified path is not a directory", {}});
  }
  if (ec) return std::unexpected(LogSetupError{not_accessible, IoError::from_error_code(ec)});

  auto sink = std::make_shared<ConsoleAndFileSink>(stdout, directory / log_file_name());
  auto logger = std::make_shared<spdlog::logger>("quenvo", std::move(sink));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::off);
  logger->set_error_handler(report_log_failure);
  try {
    spdlog::set_default_logger(logger);
    spdlog::flush_every(FLUSH_INTERVAL);
  } catch (const std::system_error& error) {
    return std::unexpected(LogSetupError{not_accessible, IoError::from_error_code(error.code())});
  }
  set_active_logger(logger);
  return LoggingHandle(std::move(logger));
}

}  // namespace common::log
