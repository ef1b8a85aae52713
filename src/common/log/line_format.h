// The log's line: "YYYY-MM-DD HH:MM:SS message", the local time of the
// record, one space and its text; the outputs add the line feed.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <spdlog/formatter.h>

namespace common::log {

// Renders one log line without its line feed: the local time of `now`, a
// space and the message.
void format_log_line(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point now,
                     std::string_view message);

// Formats records with format_log_line and a line feed.
class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

}  // namespace common::log
