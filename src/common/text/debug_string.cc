#include "common/text/debug_string.h"

#include <fmt/format.h>

#include "common/text/regex.h"
#include "common/text/utf8.h"

namespace common::text {

namespace {

// Characters written as \u{hex}: controls, format and private-use characters,
// unassigned code points, separators other than the plain space, and marks.
const Regex& escaped_character() {
  static const Regex regex("(?! )[\\p{C}\\p{Z}\\p{M}]", Regex::Subject::ValidUtf8);
  return regex;
}

char32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

void append_escaped(std::string& out, std::string_view character) {
  switch (character.front()) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (escaped_character().matches(character)) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                   static_cast<uint32_t>(decode(character)));
  } else {
    out += character;
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{{{:02x}}}",
                     static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    append_escaped(out, text.substr(0, length));
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

}  // namespace common::text
