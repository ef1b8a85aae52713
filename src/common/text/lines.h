// Lines of a text or byte string as both input formats read them: a line
// feed ends a line and takes a carriage return right before it along; a last
// line without a line feed counts, with any carriage return at its end, and
// an empty piece after the last line feed does not.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace common::text {

// Takes the first line off `text` and returns it without its LF or CR LF.
inline std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    const std::string_view last = text;
    text = {};
    return last;
  }
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Calls `visit` with each line of `text`.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) visit(take_line(text));
}

// Line-feed bytes of a byte string; a last line without one does not count.
inline std::size_t count_line_feeds(std::string_view bytes) {
  std::size_t count = 0;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
    ++count;
    ++p;
  }
  return count;
}

}  // namespace common::text
