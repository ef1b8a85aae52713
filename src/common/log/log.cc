#include "common/log/log.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "common/log/sink.h"
#include "common/system/console.h"
#include "common/system/gathered_output.h"

namespace common::log {

namespace {

std::shared_ptr<spdlog::logger> installed_logger;
std::atomic<spdlog::logger*> active{nullptr};
std::atomic<std::size_t> problems{0};

void report_log_failure(const std::string& message) {
  count_problem();
  (void)system::write_to_standard_error(fmt::format("Log error: {}\n", message));
}

}  // namespace

const std::string& log_file_name() {
  static const std::string name = fmt::format("{}.{}", LOG_BASENAME, LOG_SUFFIX);
  return name;
}

void count_problem() { problems.fetch_add(1, std::memory_order_relaxed); }

std::size_t problems_reported() { return problems.load(std::memory_order_relaxed); }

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

std::expected<LoggingHandle, LogSetupError> initialize_logger(system::PatientDisk& disk) {
  // Notices and the error report go to standard error: "\n" must stay "\n".
  system::console::use_binary_output();
  const std::filesystem::path directory = ".";
  // The wording is the log facility's own, which offices know from earlier
  // versions: the folder is the working folder, never configured.
  const std::string not_accessible =
      "Log cannot be written, e.g. because the configured output directory is not accessible";
  // The working folder is always a folder; what can fail is looking into it.
  // Asked as whether "." is there (a status lookup), which also answers at a
  // drive's root on Windows, where no folder lists the root as an entry.
  if (auto looked = disk.entry_exists(directory); !looked) {
    return std::unexpected(LogSetupError{not_accessible, looked.error()});
  }

  auto sink = std::make_shared<ConsoleAndFileSink>(system::standard_output(),
                                                   directory / log_file_name(), disk);
  auto logger = std::make_shared<spdlog::logger>("quenvo", std::move(sink));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::off);
  logger->set_error_handler(report_log_failure);
  try {
    spdlog::set_default_logger(logger);
    spdlog::flush_every(FLUSH_INTERVAL);
  } catch (const std::system_error& error) {
    return std::unexpected(
        LogSetupError{not_accessible, system::IoError::from_error_code(error.code())});
  }
  set_active_logger(logger);
  return LoggingHandle(std::move(logger));
}

}  // namespace common::log
