// Windows paths past the system's 260-character limit.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/system/paths.h"

namespace common::system {
namespace {

namespace fs = std::filesystem;

// "C:\aaa…" of `length` characters in all.
std::wstring drive_path(std::size_t length) { return L"C:\\" + std::wstring(length - 3, L'a'); }

TEST(LongPath, FullPathsOf248CharactersOrMoreGetTheVerbatimPrefix) {
  const std::wstring cwd = fs::current_path().native();
  const std::wstring name(260, L'n');
  const std::wstring tail(250, L't');
  const struct {
    const char* situation;
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {"drive path, 247 characters", drive_path(247), drive_path(247)},
      {"drive path, 248 characters", drive_path(248), L"\\\\?\\" + drive_path(248)},
      {"drive path, 259 characters", drive_path(259), L"\\\\?\\" + drive_path(259)},
      {"drive path, 260 characters", drive_path(260), L"\\\\?\\" + drive_path(260)},
      {"short drive path", L"C:\\Export\\a.csv", L"C:\\Export\\a.csv"},
      {"forward slashes", L"C:/Export/" + tail, L"\\\\?\\C:\\Export\\" + tail},
      {"dot and dot-dot parts", L"C:\\Export\\.\\old\\..\\" + tail, L"\\\\?\\C:\\Export\\" + tail},
      {"share", L"\\\\server\\share\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
      {"already verbatim", L"\\\\?\\C:\\Export\\a.csv", L"\\\\?\\C:\\Export\\a.csv"},
      {"relative, long in full", name, L"\\\\?\\" + cwd + L"\\" + name},
      {"relative, short", L"a.csv", L"a.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(long_path(c.path).native(), c.expected) << c.situation;
  }
}

}  // namespace
}  // namespace common::system
