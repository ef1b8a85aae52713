#include "common/log/sink.h"

#include <cstdio>

#include <fmt/format.h>
#include <spdlog/common.h>

#include "common/log/line_format.h"
#include "common/system/console.h"
#include "common/system/paths.h"

namespace common::log {

ConsoleAndFileSink::ConsoleAndFileSink(std::FILE* console, std::filesystem::path file_path)
    : console_(console), file_path_(std::move(file_path)) {
  set_formatter_(std::make_unique<LogLineFormatter>());
  buffer_.reserve(FILE_BUFFER_SIZE);
}

void ConsoleAndFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  // One rendering serves both outputs, so they show the same timestamp.
  formatter_->format(msg, line);
  write_to_console(line);
  append_to_file(line);
}

void ConsoleAndFileSink::write_to_console(const spdlog::memory_buf_t& line) {
  if (auto written = system::console::write_text(console_, {line.data(), line.size()}); !written) {
    // Thrown to the logger's error handler; the record skips the file too.
    throw spdlog::spdlog_ex(fmt::format("Failed to write a log line to standard output: {}",
                                        written.error().display()));
  }
}

void ConsoleAndFileSink::append_to_file(const spdlog::memory_buf_t& line) {
  if (!file_) {
    // Only the first try waits for a log file that another program holds for
    // a moment: a file held for the whole run must not slow every record.
    const auto if_held = tried_to_open_ ? system::IfHeld::Fail : system::IfHeld::Wait;
    tried_to_open_ = true;
    auto opened = system::WritableFile::create_or_truncate(file_path_, if_held);
    if (!opened) {
      throw file_failure("Failed to open log file", opened.error());
    }
    file_.emplace(std::move(*opened));
  }
  if (buffer_.size() + line.size() > FILE_BUFFER_SIZE) {
    if (auto written = write_buffer_out(); !written) {
      throw file_failure("Failed to write log file", written.error());
    }
  }
  if (line.size() >= FILE_BUFFER_SIZE) {
    if (auto written = file_->write({line.data(), line.size()}); !written) {
      throw file_failure("Failed to write log file", written.error());
    }
    return;
  }
  buffer_.append(line.data(), line.size());
}

spdlog::spdlog_ex ConsoleAndFileSink::file_failure(std::string_view what,
                                                   const system::IoError& error) const {
  return spdlog::spdlog_ex(
      fmt::format("{} {}: {}", what, system::path_to_utf8(file_path_), error.display()));
}

std::expected<void, system::IoError> ConsoleAndFileSink::write_buffer_out() {
  if (!file_ || buffer_.empty()) return {};
  auto written = file_->write(buffer_);
  // What could not be written is lost for the file; the console has it.
  buffer_.clear();
  return written;
}

void ConsoleAndFileSink::flush_() {
  (void)write_buffer_out();
  std::fflush(console_);
}

}  // namespace common::log
