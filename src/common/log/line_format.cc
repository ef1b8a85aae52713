/*
 * Renders a log record as local time, a space and the message; the formatter class adds the line
 * feed. The time text is kept per thread and made again only when the second changes.
 */
#include "common/log/line_format.h"

#include <ctime>

#include <spdlog/details/log_msg.h>

#include "common/system/process.h"

namespace common::log {

void format_log_line(spdlog::memory_buf_t& out, std::chrono::system_clock::time_point now,
                     std::string_view message) {
  // Records come many per second: the date and time text is made once a second.
  thread_local std::time_t cached_second = -1;
  // Being per thread, the cache needs no lock. A text such as "2024-01-31 08:05:09" takes 19
  // characters plus the terminating null.
  thread_local char cached_text[32];
  thread_local std::size_t cached_length = 0;
  const std::time_t second = std::chrono::system_clock::to_time_t(now);
  // Records at 08:05:09.1 and 08:05:09.8 share one text.
  if (second != cached_second) {
    const std::tm tm = system::local_time(second);
    cached_length = std::strftime(cached_text, sizeof cached_text, "%Y-%m-%d %H:%M:%S", &tm);
    cached_second = second;
  }
  out.append(cached_text, cached_text + cached_length);
  out.push_back(' ');
  out.append(message.data(), message.data() + message.size());
}

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  format_log_line(dest, msg.time, std::string_view(msg.payload.data(), msg.payload.size()));
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const {
  // The formatter has no members, so a new one equals a copy.
  return std::make_unique<LogLineFormatter>();
}

}  // namespace common::log
