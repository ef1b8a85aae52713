#include "common/pipeline/file_history.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;

const fs::path START = fs::absolute("start");

// A file's path below START, written with '/'.
fs::path at(const std::string& relative) { return (START / relative).make_preferred(); }

std::vector<std::uint64_t> hashes_of(const std::vector<std::string>& records) {
  std::vector<std::uint64_t> hashes;
  for (const auto& record : records) hashes.push_back(hash_of_record(record));
  return hashes;
}

// The name as the log shows it: the system's separator.
std::string shown(std::string name) {
  for (char& c : name) {
    if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
  }
  return name;
}

TEST(FileDigest, TellsBytesApart) {
  EXPECT_EQ(digest_of("4711;U;;;8,0\r\n"), digest_of("4711;U;;;8,0\r\n"));
  EXPECT_NE(digest_of("4711;U;;;8,0\r\n"), digest_of("4711;U;;;8,0\n"));
  EXPECT_EQ(digest_of("abc").size, 3u);
}

TEST(FileHistory, FindsACopyInItsGroupOnlyAndNamesItBelowTheStartFolder) {
  FileHistory history(START);
  const FileDigest digest = digest_of("4711;U;;;8,0\r\n");
  EXPECT_EQ(history.copy_of(0, digest), std::nullopt);
  history.add(0, at("Berlin/Export_048274_11_2023.csv"), 17, digest, {});
  ASSERT_EQ(history.copy_of(0, digest), 0u);
  EXPECT_EQ(history.name_of(0), shown("Berlin/Export_048274_11_2023.csv"));
  EXPECT_EQ(history.place_of(0), 17u);
  EXPECT_EQ(history.copy_of(1, digest), std::nullopt);
  EXPECT_EQ(history.copy_of(0, digest_of("4711;U;;;8,0\n")), std::nullopt);
  // The start folder's own files are named alone.
  history.add(1, at("Export_048274_12_2023.csv"), 0, digest, {});
  EXPECT_EQ(history.copy_of(1, digest), 1u);
  EXPECT_EQ(history.name_of(1), "Export_048274_12_2023.csv");
  EXPECT_EQ(history.name_of(at("Sicherung/Berlin/x.csv")), shown("Sicherung/Berlin/x.csv"));
}

TEST(FileHistory, NamesTheFirstFileOfTheRecordsReadBefore) {
  FileHistory history(START);
  const auto add = [&](std::size_t group, const std::string& name,
                       const std::vector<std::string>& records) {
    return history.add(group, at(name), 0, digest_of(name), hashes_of(records));
  };
  EXPECT_EQ(add(0, "a/1.csv", {"A", "B", "B", "C"}).records, 0u);  // twice in itself: no repeat
  EXPECT_EQ(add(1, "b/1.csv", {"A", "D"}).records, 0u);            // another group
  EXPECT_EQ(add(0, "a/2.csv", {"D", "E"}).records, 0u);
  const Repeats from_one = add(0, "a/3.csv", {"C", "X", "C"});
  EXPECT_EQ(from_one.records, 2u);
  EXPECT_EQ(history.name_of(from_one.first_file), shown("a/1.csv"));
  EXPECT_EQ(from_one.other_files, 0u);
  // From three files, the first met last: the first file read is named.
  const Repeats from_three = add(0, "a/4.csv", {"X", "E", "B", "Y"});
  EXPECT_EQ(from_three.records, 3u);
  EXPECT_EQ(history.name_of(from_three.first_file), shown("a/1.csv"));
  EXPECT_EQ(from_three.other_files, 2u);
}

}  // namespace
}  // namespace common::pipeline
