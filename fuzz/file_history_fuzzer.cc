// The history of copies and repeats: the input builds a run of files, each
// with its group, its digest and its records, and a record hash that it may
// make weak (taken modulo a small number, or agreeing in the 32 bits the
// history keys its tables on), so that hashes meet where bytes differ. Each
// file is asked for as a copy (copy_of) and then added (add), as the reading
// pass does, the group's records held in a vector and compared by bytes.
// Checked against a model of plain maps:
// - copy_of finds exactly the first file of the group with the whole digest,
//   whatever parts of it other files share, and only where the group holds
//   the file's records from that file's anchor on;
// - add counts as repeats exactly the records whose bytes the group had from
//   another, earlier file (not those twice in the file alone), names the
//   first file read of those they came from, and counts the others;
// - every file keeps its anchor and its name below the start folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/pipeline/file_history.h"
#include "fuzz_support.h"
#include "support/file_history_peer.h"

namespace {

namespace fs = std::filesystem;
using common::pipeline::FileDigest;
using common::pipeline::FileHistory;
using common::pipeline::FileHistoryTestPeer;
using common::pipeline::GroupRecords;
using common::pipeline::Record;
using common::pipeline::Repeats;

constexpr std::size_t GROUPS = 4;
constexpr std::size_t MAX_FILES = 64;
constexpr std::size_t MAX_RECORDS = 32;

// Records as short as the fuzzer finds them easily, and a few that differ
// only at the end, as lines of one export do.
const std::vector<std::string> POOL = {"4711;U;06.11.2023;10.11.2023;40,0",
                                       "4711;U;06.11.2023;10.11.2023;40,5",
                                       "4712;U;06.11.2023;10.11.2023;40,0",
                                       "",
                                       "A",
                                       "B",
                                       "AB",
                                       "BA",
                                       "\r",
                                       "\n"};

// A group's records, one after the other as add was told: a file's first
// record at its anchor, the others at their offsets from it.
class HeldRecords final : public GroupRecords {
 public:
  std::vector<std::string> records;
  // Whether the history may ask beyond the group's records: a copy it
  // confirms may have more records than the file it is taken for.
  bool beyond = false;
  std::size_t next_anchor() const override { return records.size(); }
  bool holds(std::size_t anchor, std::uint64_t offset, std::string_view bytes) const override {
    const std::uint64_t at = anchor + offset;
    if (at >= records.size()) {
      fuzz::check(beyond, "the history asked for a record the group does not hold");
      return false;
    }
    return records[at] == bytes;
  }
};

// How a record's hash is made: whole, or weak in one of two ways.
std::uint64_t hash_with(std::uint8_t weakness, std::string_view bytes) {
  const std::uint64_t hash = common::pipeline::hash_of_record(bytes);
  const std::uint64_t modulus = 1 + (weakness >> 2);
  switch (weakness & 3) {
    case 0: return hash;
    case 1: return hash % modulus;
    // The 32 bits the tables key on agree; the rest differs.
    case 2: return (hash << 32) | (hash % modulus);
    default: return ((hash % modulus) << 32) | 7;
  }
}

std::string record_from(FuzzedDataProvider& input) {
  const auto pick = input.ConsumeIntegral<std::uint8_t>();
  if (pick < 200) return POOL[pick % POOL.size()];
  return input.ConsumeRandomLengthString(16);
}

// Digests whose three parts are small numbers agree in part often; some
// files take the digest of their records' bytes instead.
FileDigest digest_from(FuzzedDataProvider& input, const std::vector<std::string>& records) {
  const auto pick = input.ConsumeIntegral<std::uint8_t>();
  if (pick & 0x80) {
    std::string bytes;
    for (const auto& record : records) bytes.append(record).push_back('\n');
    return common::pipeline::digest_of(bytes);
  }
  return FileDigest{pick & 3u, (pick >> 2) & 3u, (pick >> 4) & 7u};
}

struct ModelGroup {
  // Each record's bytes and the group's file that first brought them.
  std::map<std::string, std::size_t> first_file;
  // Each digest's first file, by its number in the history.
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::size_t> digests;
  std::size_t files = 0;  // taken into the group
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto weakness = input.ConsumeIntegral<std::uint8_t>();
  // Whether copies are skipped, as the reading pass does, or added again.
  const bool skip_copies = input.ConsumeBool();

  const fs::path start = fs::path("/") / "start";
  FileHistory history(start);
  std::vector<HeldRecords> held(GROUPS);
  std::vector<ModelGroup> model(GROUPS);
  // Each group's files by their numbers in the history, in order.
  std::vector<std::vector<std::size_t>> numbers(GROUPS);
  std::vector<std::string> names;
  std::vector<std::size_t> anchors;

  for (std::size_t file = 0; file < MAX_FILES && input.remaining_bytes() > 0; ++file) {
    const std::size_t group = input.ConsumeIntegralInRange<std::size_t>(0, GROUPS - 1);
    std::vector<std::string> bytes(input.ConsumeIntegralInRange<std::size_t>(0, MAX_RECORDS));
    for (auto& record : bytes) record = record_from(input);
    const FileDigest digest = digest_from(input, bytes);
    const auto key = std::make_tuple(digest.low, digest.high, digest.size);

    std::vector<Record> records;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      records.push_back({hash_with(weakness, bytes[i]), i, bytes[i]});
    }

    held[group].beyond = true;
    const auto copy = history.copy_of(group, digest, records, held[group]);
    held[group].beyond = false;
    const auto expected_copy = model[group].digests.find(key);
    if (expected_copy == model[group].digests.end()) {
      fuzz::check(!copy, "copy_of found a file whose digest differs");
    } else {
      // The group holds this file's records from the earlier file's anchor on.
      const auto& kept = held[group].records;
      const std::size_t from = anchors[expected_copy->second];
      const bool same =
          from + bytes.size() <= kept.size() &&
          std::equal(bytes.begin(), bytes.end(), kept.begin() + static_cast<std::ptrdiff_t>(from));
      fuzz::check(copy == (same ? std::optional(expected_copy->second) : std::nullopt),
                  "copy_of did not find the first file of the group with the digest and records");
    }
    if (copy && skip_copies) continue;

    const std::size_t number = names.size();
    const std::string name = "g" + std::to_string(group) + "/f" + std::to_string(number) + ".csv";
    const std::size_t anchor = held[group].records.size();
    held[group].records.insert(held[group].records.end(), bytes.begin(), bytes.end());
    const Repeats repeats = history.add(group, start / name, anchor, digest, records, held[group]);

    // The model: a record repeats when its bytes came first from another file.
    ModelGroup& into = model[group];
    const std::size_t in_group = into.files++;
    std::size_t repeated = 0;
    std::set<std::size_t> from;
    for (const auto& record : bytes) {
      const auto [first, inserted] = into.first_file.try_emplace(record, in_group);
      if (inserted || first->second == in_group) continue;
      ++repeated;
      from.insert(first->second);
    }
    into.digests.try_emplace(key, number);
    numbers[group].push_back(number);
    names.push_back(name);
    anchors.push_back(anchor);

    fuzz::check(repeats.records == repeated, "add did not count the records read before");
    if (repeated > 0) {
      fuzz::check(repeats.first_file == numbers[group][*from.begin()],
                  "add did not name the first file of the records read before");
      fuzz::check(repeats.other_files == from.size() - 1,
                  "add did not count the other files of the records read before");
    }
  }

  for (std::size_t file = 0; file < names.size(); ++file) {
    fuzz::check(FileHistoryTestPeer::anchor_of(history, file) == anchors[file],
                "a file's anchor changed");
    fuzz::check(history.name_of(file) == fs::path(names[file]).make_preferred().string(),
                "a file is not named by its path below the start folder");
  }
  return 0;
}
