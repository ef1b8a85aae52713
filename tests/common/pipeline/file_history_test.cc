#include "common/pipeline/file_history.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_history_peer.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;

const fs::path START = fs::absolute("start");

// A file's path below START, written with '/'.
fs::path at(const std::string& relative) { return (START / relative).make_preferred(); }

// A group's records as a format keeps them: one string per group, each
// record followed by a line feed, a file's records from its anchor on.
class Kept final : public GroupRecords {
 public:
  std::string bytes;
  std::size_t next_anchor() const override { return bytes.size(); }
  bool holds(std::size_t anchor, std::uint64_t offset, std::string_view record) const override {
    if (anchor + offset > bytes.size()) return false;
    const std::string_view rest = std::string_view(bytes).substr(anchor + offset);
    return rest.starts_with(record) && rest.substr(record.size()).starts_with('\n');
  }
};

// Records with hashes of one's choosing, so that different bytes can share
// all of a hash or a part of it; `hash` gives each record's.
template <typename Hash>
std::vector<Record> records_of(const std::vector<std::string>& records, Hash hash) {
  std::vector<Record> out;
  std::uint64_t offset = 0;
  for (const auto& record : records) {
    out.push_back({hash(record), offset, record});
    offset += record.size() + 1;
  }
  return out;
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
  const Kept kept;
  const FileDigest digest = digest_of("4711;U;;;8,0\r\n");
  EXPECT_EQ(history.copy_of(0, digest, {}, kept), std::nullopt);
  history.add(0, at("Berlin/Export_048274_11_2023.csv"), 17, digest, {}, kept);
  ASSERT_EQ(history.copy_of(0, digest, {}, kept), 0u);
  EXPECT_EQ(history.name_of(0), shown("Berlin/Export_048274_11_2023.csv"));
  EXPECT_EQ(FileHistoryTestPeer::anchor_of(history, 0), 17u);
  EXPECT_EQ(history.copy_of(1, digest, {}, kept), std::nullopt);
  EXPECT_EQ(history.copy_of(0, digest_of("4711;U;;;8,0\n"), {}, kept), std::nullopt);
  // The start folder's own files are named alone.
  history.add(1, at("Export_048274_12_2023.csv"), 0, digest, {}, kept);
  EXPECT_EQ(history.copy_of(1, digest, {}, kept), 1u);
  EXPECT_EQ(history.name_of(1), "Export_048274_12_2023.csv");
  EXPECT_EQ(history.name_of(at("Sicherung/Berlin/x.csv")), shown("Sicherung/Berlin/x.csv"));
}

TEST(FileHistory, TellsCopiesByTheWholeDigestWhateverPartsOfItOthersShare) {
  FileHistory history(START);
  const Kept kept;
  const FileDigest copied{1, 2, 40};
  // Files of the group whose digests agree with the copied one's in all but
  // one part, read before it.
  for (const FileDigest near : {FileDigest{1, 3, 40}, FileDigest{1, 2, 41}, FileDigest{9, 2, 40}}) {
    history.add(0, at("Berlin/x.csv"), 0, near, {}, kept);
  }
  EXPECT_EQ(history.copy_of(0, copied, {}, kept), std::nullopt);
  history.add(0, at("Hamburg/x.csv"), 0, copied, {}, kept);
  EXPECT_EQ(history.copy_of(0, copied, {}, kept), 3u);
  EXPECT_EQ(history.copy_of(0, FileDigest{1, 3, 40}, {}, kept), 0u);
}

TEST(FileHistory, NamesTheFirstFileOfTheRecordsReadBefore) {
  FileHistory history(START);
  std::vector<Kept> groups(2);
  const auto add = [&](std::size_t group, const std::string& name,
                       const std::vector<std::string>& records) {
    const std::size_t anchor = groups[group].bytes.size();
    for (const auto& record : records) groups[group].bytes += record + "\n";
    return history.add(group, at(name), anchor, digest_of(name),
                       records_of(records, hash_of_record), groups[group]);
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

// A digest met is a copy only where the group holds the file's records, as
// bytes, from the earlier file's anchor on: two files whose digests agree
// but whose records differ are no copies of each other.
TEST(FileHistory, BytesDecideACopy) {
  FileHistory history(START);
  Kept kept;
  const std::vector<std::string> earlier = {"4711;U;06.11.2023;10.11.2023;8,0", "4712;K;;;8,0"};
  kept.bytes = "title\n";  // what another file keeps before the earlier one
  const std::size_t anchor = kept.bytes.size();
  for (const auto& record : earlier) kept.bytes += record + "\n";
  const FileDigest digest{7, 7, 70};
  history.add(0, at("Berlin/x.csv"), anchor, digest, records_of(earlier, hash_of_record), kept);
  EXPECT_EQ(history.copy_of(0, digest, records_of(earlier, hash_of_record), kept), 0u);
  for (const std::vector<std::string>& other : std::vector<std::vector<std::string>>{
           {"4711;U;06.11.2023;10.11.2023;8,0", "4712;K;;;8,5"},  // the last byte differs
           {"4712;K;;;8,0", "4711;U;06.11.2023;10.11.2023;8,0"},  // the order differs
           {"4711;U;06.11.2023;10.11.2023;8,0", "4712;K;;;8,0", "4713;U;;;8,0"},  // one more
       }) {
    EXPECT_EQ(history.copy_of(0, digest, records_of(other, hash_of_record), kept), std::nullopt)
        << other.back();
  }
}

// Hashes that agree where a set of hashes would look (all bits, the low 32,
// the high 32) never make different records repeats; equal bytes always
// are, whichever of the records that share a hash they equal.
TEST(FileHistory, BytesDecideWhereHashesMeet) {
  const std::vector<std::uint64_t (*)(const std::string&)> weak_hashes = {
      [](const std::string&) -> std::uint64_t { return 42; },
      [](const std::string& r) -> std::uint64_t { return (hash_of_record(r) << 32) | 7; },
      [](const std::string& r) -> std::uint64_t {
        return (7ULL << 32) | (hash_of_record(r) >> 32);
      },
      [](const std::string& r) -> std::uint64_t { return hash_of_record(r) % 3; },
  };
  for (std::size_t weak = 0; weak < weak_hashes.size(); ++weak) {
    SCOPED_TRACE(weak);
    FileHistory history(START);
    Kept kept;
    const auto add = [&](const std::string& name, const std::vector<std::string>& records) {
      const std::size_t anchor = kept.bytes.size();
      for (const auto& record : records) kept.bytes += record + "\n";
      return history.add(0, at(name), anchor, digest_of(name),
                         records_of(records, weak_hashes[weak]), kept);
    };
    EXPECT_EQ(add("a.csv", {"121884;U;06.11.2023;10.11.2023;8,0", "P", "Q"}).records, 0u);
    EXPECT_EQ(add("b.csv", {"140917;U;06.11.2023;10.11.2023;8,0", "R", "R"}).records, 0u);
    const Repeats repeats = add("c.csv", {"Q", "S", "R", "140917;U;06.11.2023;10.11.2023;8,0"});
    EXPECT_EQ(repeats.records, 3u);
    EXPECT_EQ(history.name_of(repeats.first_file), "a.csv");
    EXPECT_EQ(repeats.other_files, 1u);
    EXPECT_EQ(add("d.csv", {"S", "T"}).records, 1u);
  }
}

}  // namespace
}  // namespace common::pipeline
