// Lines of a text or byte string as both input formats read them: a line
// feed ends a line and takes a carriage return right before it along; a last
// line without a line feed counts, with any carriage return at its end, and
// an empty piece after the last line feed does not.
#pragma once

#include <cstddef>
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

}  // namespace common::text
