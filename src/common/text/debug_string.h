// Quoting of texts for diagnostic renderings.
#pragma once

#include <string>
#include <string_view>

namespace common::text {

// `text` between double quotes, with backslash, double quote, tab, carriage
// return, line feed and NUL escaped as \\ \" \t \r \n \0, and every other
// control, non-printable or combining character as \u{hex}. Bytes that are not
// UTF-8 come out as \x{hex}, so the result is always valid UTF-8.
std::string debug_quoted(std::string_view text);

}  // namespace common::text
