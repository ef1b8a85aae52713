// POSIX systems: names are bytes, taken as they are.
#include "common/system/paths.h"
#include "common/text/utf8.h"

namespace common::system {

namespace fs = std::filesystem;

fs::path long_path(const fs::path& path) { return path; }

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string path_to_utf8(const fs::path& path) { return native_to_utf8(path.native()); }

std::string native_to_utf8(std::string_view native) { return text::to_utf8_lossy(native); }

std::optional<std::string> file_name_utf8(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = path.filename().native();
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace common::system
