// UTF-8 and the UTF-16 of the Windows API, one into the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common::system {

// Ill-formed parts of `utf8` become U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);
// An unpaired surrogate in `wide` becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);
// Nothing when `wide` holds an unpaired surrogate.
std::optional<std::string> valid_utf8_from_wide(std::wstring_view wide);

}  // namespace common::system
