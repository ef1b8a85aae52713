// The log's output: each record is written to standard output first, in one
// write, then appended to the buffered log file. The file is opened with the
// first record (truncating the previous run's log); while it cannot be opened,
// every record tries again and reports the failure.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "common/system/files.h"

namespace common::log {

inline constexpr std::size_t FILE_BUFFER_SIZE = 8192;

class ConsoleAndFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  ConsoleAndFileSink(std::FILE* console, std::filesystem::path file_path);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void write_to_console(const spdlog::memory_buf_t& line);
  void append_to_file(const spdlog::memory_buf_t& line);
  std::expected<void, system::IoError> write_buffer_out();
  // The error for the logger's error handler when the log file fails:
  // `what` (e.g. "Failed to open log file"), the file and the reason.
  spdlog::spdlog_ex file_failure(std::string_view what, const system::IoError& error) const;

  std::FILE* console_;
  std::filesystem::path file_path_;
  std::optional<system::WritableFile> file_;
  bool tried_to_open_ = false;
  std::string buffer_;
};

}  // namespace common::log
