#include "common/log/sink.h"

#include <fmt/format.h>
#include <spdlog/common.h>

#include "common/log/line_format.h"
#include "common/system/paths.h"

namespace common::log {

ConsoleAndFileSink::ConsoleAndFileSink(system::GatheredOutput& console,
                                       std::filesystem::path file_path, system::PatientDisk& disk)
    : console_(console), file_path_(std::move(file_path)), disk_(disk) {
  set_formatter_(std::make_unique<LogLineFormatter>());
  buffer_.reserve(FILE_BUFFER_SIZE);
}

namespace {

// Thrown to the logger's error handler, which reports it.
spdlog::spdlog_ex console_failure(const system::IoError& error) {
  return spdlog::spdlog_ex(
      fmt::format("Failed to write a log line to standard output: {}", error.display()));
}

}  // namespace

void ConsoleAndFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  // One rendering serves both outputs, so they show the same timestamp.
  formatter_->format(msg, line);
  if (auto gathered = console_.add({line.data(), line.size()}); !gathered) {
    // The record skips the file too.
    throw console_failure(gathered.error());
  }
  append_to_file(line);
}

void ConsoleAndFileSink::append_to_file(const spdlog::memory_buf_t& line) {
  if (given_up_) return;
  if (!file_) {
    // Opened once: a log file that cannot be opened is given up, so a file
    // held for the whole run does not slow every record.
    auto opened = disk_.create_or_truncate(file_path_);
    if (!opened) throw give_up_file("Failed to open log file", opened.error());
    file_ = std::move(*opened);
  }
  if (buffer_.size() + line.size() > FILE_BUFFER_SIZE) {
    if (auto written = write_buffer_out(); !written) {
      throw give_up_file("Failed to write log file", written.error());
    }
  }
  if (line.size() >= FILE_BUFFER_SIZE) {
    if (auto written = write_to_file({line.data(), line.size()}); !written) {
      throw give_up_file("Failed to write log file", written.error());
    }
    return;
  }
  buffer_.append(line.data(), line.size());
}

spdlog::spdlog_ex ConsoleAndFileSink::give_up_file(std::string_view what,
                                                   const system::IoError& error) {
  given_up_ = true;
  file_.reset();
  buffer_.clear();
  return spdlog::spdlog_ex(
      fmt::format("{} {}: {}", what, system::path_to_utf8(file_path_), error.display()));
}

std::expected<void, system::IoError> ConsoleAndFileSink::write_to_file(std::string_view bytes) {
  return file_->write_rest(bytes);
}

std::expected<void, system::IoError> ConsoleAndFileSink::write_buffer_out() {
  if (!file_ || buffer_.empty()) return {};
  auto written = write_to_file(buffer_);
  buffer_.clear();
  return written;
}

void ConsoleAndFileSink::flush_() {
  auto to_console = console_.write_out();
  if (auto written = write_buffer_out(); !written) {
    throw give_up_file("Failed to write log file", written.error());
  }
  if (!to_console) throw console_failure(to_console.error());
}

}  // namespace common::log
