#include "common/system/files.h"
#include "common/system/paths.h"
#include "common/system/read_limit.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace common::system {
namespace {

TEST(PathFromUtf8, KeepsEveryCharacterOfTheName) {
  const struct {
    std::string utf8;
    std::wstring wide;  // the name as Windows stores it
  } cases[] = {
      {"Export_048274_11_2023.csv", L"Export_048274_11_2023.csv"},
      {"Köln/Grüße_Straße.csv", L"K\u00F6ln/Gr\u00FC\u00DFe_Stra\u00DFe.csv"},
      {"Fehlzeiten_Zusammenfassung_048274_11_٢٠٢٣.csv",
       L"Fehlzeiten_Zusammenfassung_048274_11_\u0662\u0660\u0662\u0663.csv"},
      {"東京_Москва", L"\u6771\u4EAC_\u041C\u043E\u0441\u043A\u0432\u0430"},
      {"U+1F4C4 \xF0\x9F\x93\x84", L"U+1F4C4 \U0001F4C4"},
      {"", L""},
  };
  for (const auto& c : cases) {
    const auto path = path_from_utf8(c.utf8);
#ifdef _WIN32
    EXPECT_EQ(path.native(), c.wide) << c.utf8;
#else
    EXPECT_EQ(path.native(), c.utf8);
#endif
    EXPECT_EQ(path_to_utf8(path), c.utf8);
  }
}

TEST(PathFromUtf8, BytesThatAreNotUtf8) {
  const std::string name = "Export_M\xFCller.csv";
#ifdef _WIN32
  // Windows names are Unicode: the stray byte becomes U+FFFD.
  EXPECT_EQ(path_from_utf8(name).native(), L"Export_M\uFFFDller.csv");
#else
  EXPECT_EQ(path_from_utf8(name).native(), name);
#endif
  EXPECT_EQ(path_to_utf8(path_from_utf8(name)), "Export_M\uFFFDller.csv");
}

// What a read saw of the file, on its handle: unchanged while nothing
// writes to it, and told apart from the file after it grew or was written
// anew at the same size.
TEST(ReadFile, SeesTheSizeAndLastWriteOfTheFile) {
  test_support::TempDir dir;
  const auto path = dir / "Export_048274_11_2023.csv";
  test_support::write_file(path, "4711;U;;;8,0\r\n");
  std::string bytes;
  const auto first = read_file(path, bytes);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->steady());
  EXPECT_EQ(first->opened.size, 14);
  EXPECT_EQ(bytes, "4711;U;;;8,0\r\n");

  test_support::write_file(path, "4712;U;;;8,0\r\n");
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  const auto rewritten = read_file(path, bytes);
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(rewritten->steady());
  EXPECT_EQ(rewritten->opened.size, 14);
  EXPECT_NE(rewritten->opened, first->finished);

  test_support::write_file(path, "4712;U;;;8,0\r\n4713;K;;;8,0\r\n");
  const auto grown = read_file(path, bytes);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->opened.size, 28);
  EXPECT_NE(grown->opened, rewritten->finished);
}

// A file larger than any input (a backup with an export's ending) is left
// as soon as its size is known: no byte read, no memory taken for it. The
// file is sparse, so it costs no disk.
TEST(ReadFile, LeavesAFileLargerThanTheLimitUnread) {
  test_support::TempDir dir;
  const auto path = dir / "Sicherung_2023.txt";
  test_support::write_file(path, "");
  std::filesystem::resize_file(path, MAX_READ_SIZE + 1);
  std::string bytes = "left from the file before";
  const auto read = read_file(path, bytes);
  ASSERT_FALSE(read);
  EXPECT_EQ(size_too_large_to_read(read.error()), MAX_READ_SIZE + 1);
  EXPECT_EQ(bytes, "");
  EXPECT_LT(bytes.capacity(), std::size_t{1} << 20);
  // Only the limit's own failure counts as it: the system's "file too
  // large" comes with its code.
  EXPECT_EQ(size_too_large_to_read(IoError::from_errno(EFBIG)), std::nullopt);
}

TEST(FileName, TheLastComponentInUtf8) {
  const auto path = path_from_utf8("Köln/Grüße_048274_11_٢٠٢٣.csv");
  EXPECT_EQ(file_name_utf8(path), "Grüße_048274_11_٢٠٢٣.csv");
  EXPECT_EQ(file_name_lossy(path), "Grüße_048274_11_٢٠٢٣.csv");
  EXPECT_EQ(file_name_utf8(path_from_utf8("Köln/")), std::nullopt);
}

// What the writing pass asks of an output file's name before it replaces
// it: "nothing there" is an answer, never a failure.
TEST(EntryStatus, WhatIsAtAPath) {
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  test_support::write_file(dir / "file", "");
  fs::create_directory(dir / "folder");
  const fs::perms a_files_permissions = fs::status(dir / "file").permissions();
  const struct {
    const char* name;
    bool exists;
    std::optional<fs::perms> permissions;
  } cases[] = {
      {"file", true, a_files_permissions}, {"folder", true, std::nullopt},
      {"missing", false, std::nullopt},    {"missing/file", false, std::nullopt},
      {"file/below", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exists = entry_exists(dir / c.name);
    const auto permissions = file_permissions(dir / c.name);
    ASSERT_TRUE(exists && permissions);
    EXPECT_EQ(*exists, c.exists);
    EXPECT_EQ(*permissions, c.permissions);
  }
}

}  // namespace
}  // namespace common::system
