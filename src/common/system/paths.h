// Paths and names as the tool shows them (UTF-8) and as the system takes
// them. posix/paths.cc and win32/paths.cc hold what differs.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/system/io_error.h"

namespace common::system {

// A path from a UTF-8 name, never through a legacy code page. Ill-formed
// parts become U+FFFD on Windows; on POSIX systems the bytes stay as they are.
std::filesystem::path path_from_utf8(std::string_view utf8);
// The whole path as UTF-8, ill-formed parts replaced by U+FFFD: for display.
std::string path_to_utf8(const std::filesystem::path& path);
// The same of a path in the system's form, without making a path of it.
std::string native_to_utf8(std::basic_string_view<std::filesystem::path::value_type> native);

// The last component of `path` as UTF-8, or nothing when there is none or it
// is not valid Unicode.
std::optional<std::string> file_name_utf8(const std::filesystem::path& path);
// The last component of `path` as UTF-8, ill-formed parts replaced by U+FFFD.
std::string file_name_lossy(const std::filesystem::path& path);

std::expected<std::filesystem::path, IoError> current_dir();

// The form of `path` to hand to the system. On Windows a path whose full
// form has 248 characters or more is given as that full, normalised form
// with the "\\?\" prefix ("\\?\UNC\" for a share), which the system takes
// past its 260-character limit; other paths and other systems keep `path`.
// Every call of the system layer that names a file passes through it.
std::filesystem::path long_path(const std::filesystem::path& path);

}  // namespace common::system
