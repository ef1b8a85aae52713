#include "common/system/win32/wide.h"

#include <windows.h>

namespace common::system {

namespace {

// The conversion with WideCharToMultiByte's `flags`; empty when it fails.
std::string convert_to_utf8(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::wstring wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string utf8_from_wide(std::wstring_view wide) { return convert_to_utf8(wide, 0); }

std::optional<std::string> valid_utf8_from_wide(std::wstring_view wide) {
  std::string utf8 = convert_to_utf8(wide, WC_ERR_INVALID_CHARS);
  if (utf8.empty() && !wide.empty()) return std::nullopt;
  return utf8;
}

}  // namespace common::system
