// Writing an output file so that it is either complete or not there at all.
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/io_error.h"

namespace common::formats {

// The name of the temporary file a write goes to before it takes `target`'s
// place; it keeps "Zusammenfassung" and ends in ".tmp", so it is never input.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `parts` one after the other into a temporary file beside `target`
// and renames it over `target` once all is written. On failure the temporary
// file is removed and `target`, if it existed, is untouched.
std::expected<void, IoError> replace_file(const std::filesystem::path& target,
                                          std::span<const std::string_view> parts);
inline std::expected<void, IoError> replace_file(const std::filesystem::path& target,
                                                 std::initializer_list<std::string_view> parts) {
  return replace_file(target, std::span(parts.begin(), parts.size()));
}

// True when something of that name exists (a failing query counts as no).
bool entry_exists(const std::filesystem::path& path);

}  // namespace common::formats
