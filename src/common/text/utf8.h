// UTF-8 checks for file contents and file names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// True when every byte of `bytes` is below 0x80.
bool is_ascii(std::string_view bytes);
// The place of the first byte of `bytes` from 0x80 up, or bytes.size() when
// there is none.
std::size_t find_beyond_ascii(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when
// it does not start with one.
std::size_t utf8_sequence_length(std::string_view bytes);

// `bytes` with every ill-formed part replaced by U+FFFD, one replacement for
// each maximal ill-formed subpart.
std::string to_utf8_lossy(std::string_view bytes);

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// `text` without a byte-order mark at its start: editors that save UTF-8
// put one there, and it is no part of the first line.
inline std::string_view without_bom(std::string_view text) {
  if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
  return text;
}

}  // namespace common::text
