// Windows: names in UTF-16, and the "\\?\" form past 260 characters.
#include "common/system/paths.h"

#include <windows.h>

#include "common/system/win32/wide.h"

namespace common::system {

namespace fs = std::filesystem;

fs::path long_path(const fs::path& path) {
  constexpr std::size_t LONGEST_PLAIN_PATH = 247;
  constexpr std::wstring_view VERBATIM = L"\\\\?\\";
  constexpr std::wstring_view SHARE = L"\\\\";
  constexpr std::wstring_view DEVICE = L"\\\\.\\";
  const std::wstring& native = path.native();
  if (native.empty() || native.starts_with(VERBATIM)) return path;
  // The full path: absolute, "/" as "\\", "." and ".." parts resolved.
  const DWORD size = ::GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(native.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.size() <= LONGEST_PLAIN_PATH || full.starts_with(DEVICE)) return path;
  if (full.starts_with(SHARE)) return fs::path(L"\\\\?\\UNC\\" + full.substr(SHARE.size()));
  return fs::path(std::wstring(VERBATIM) + full);
}

fs::path path_from_utf8(std::string_view utf8) { return fs::path(wide_from_utf8(utf8)); }

std::string path_to_utf8(const fs::path& path) { return native_to_utf8(path.native()); }

std::string native_to_utf8(std::wstring_view native) { return utf8_from_wide(native); }

std::optional<std::string> file_name_utf8(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  return valid_utf8_from_wide(path.filename().native());
}

}  // namespace common::system
