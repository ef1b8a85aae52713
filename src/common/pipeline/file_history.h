// What a run has read before: a file whose bytes equal those of a file read
// into the same group before it (a copy in a backup folder, an export
// dragged into a second folder), and the records of a file that equal
// records taken into its group from another file before (an overlapping
// export, an import file renamed to look like an export).
//
// Hashes only find candidates; bytes decide. Of a file the history keeps
// its digest and, per record, a short hash and where the group keeps the
// record. Where a new record's hash meets one held, the bytes of the two
// records are compared where the group keeps the earlier one
// (GroupRecords): the group still holds every record it took, so nothing
// is read twice and no record's bytes are kept here. Where a new file's
// digest meets one held, the new file's records are compared, the same
// way, with those its group took from the earlier file.
//
// The tables are Boost's unordered_flat_map: each group has its own table
// of records, so a run of many groups never grows (and copies) one table of
// a million records, and a group's table stays small enough for the
// processor's cache while its exports stream past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/pipeline/group_records.h"

namespace common::pipeline {

// A file's bytes in short: their 128-bit XXH3 hash and their number.
struct FileDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint64_t size = 0;

  bool operator==(const FileDigest&) const = default;
};

FileDigest digest_of(std::string_view bytes);
// One record's hash (64-bit XXH3).
std::uint64_t hash_of_record(std::string_view record);

// What a reading thread works out of one file for the reading pass: what
// the format made of it, with its records, and the digest of its bytes.
template <typename Prepared>
struct DigestedFile {
  Prepared prepared;
  FileDigest digest;
};

// The records of a file that its group had from other files before.
struct Repeats {
  std::size_t records = 0;
  // The first file read of those they came from, by its number in the
  // history, and how many others.
  std::size_t first_file = 0;
  std::size_t other_files = 0;
};

struct FileHistoryTestPeer;

// The files of one run that brought records, by group (numbered by the
// caller) and in the order they were taken.
class FileHistory {
 public:
  // Files are named by their paths below `start`.
  explicit FileHistory(std::filesystem::path start) : start_(std::move(start)) {}
  FileHistory(const FileHistory&) = delete;
  FileHistory& operator=(const FileHistory&) = delete;

  // The file taken into group `group` before whose bytes are those of a
  // file digested as `digest` with `records`, by its number in the history:
  // the first with that digest, if `held`, the group, holds `records` from
  // that file's anchor on.
  std::optional<std::size_t> copy_of(std::size_t group, const FileDigest& digest,
                                     std::span<const Record> records,
                                     const GroupRecords& held) const;
  // Takes the file at `path` into group `group`, which keeps its records
  // from `anchor` on (held by `held`, the file's records among them): its
  // digest and its records. Returns which of its records the group had from
  // other files.
  Repeats add(std::size_t group, const std::filesystem::path& path, std::size_t anchor,
              const FileDigest& digest, std::span<const Record> records, const GroupRecords& held);

  // How the log names file `file`, and the file at `path`: by the path below
  // the start folder, in UTF-8.
  std::string name_of(std::size_t file) const;
  std::string name_of(const std::filesystem::path& path) const;

 private:
  friend struct FileHistoryTestPeer;

  struct File {
    FileDigest digest;
    std::size_t anchor;
    std::size_t path_end;  // in paths_
  };
  // Where a group keeps a record: the file that brought it, by its number
  // in the group, and the record's offset from that file's anchor. Offsets
  // fit 32 bits: no file the walk reads is that large.
  struct RecordAt {
    std::uint32_t file;
    std::uint32_t offset;
  };
  // A group's files, and its records by a 32-bit part of their hash: the
  // first record with that part. Records of other bytes whose hashes share
  // it (about a hundred among a million records) stand in `shared`.
  struct Group {
    std::vector<std::uint32_t> files;  // into files_
    boost::unordered_flat_map<std::uint32_t, RecordAt> records;
    boost::unordered_flat_map<std::uint32_t, std::vector<RecordAt>> shared;
  };
  struct DigestKey {
    std::size_t group;
    FileDigest digest;

    bool operator==(const DigestKey&) const = default;
  };
  struct DigestKeyHash {
    // The digest is a hash already: mixed with the group, it is spread well.
    using is_avalanching = void;
    std::size_t operator()(const DigestKey& key) const;
  };

  using NativeView = std::basic_string_view<std::filesystem::path::value_type>;
  // Appends `path` relative to the start folder, in the system's form.
  void append_below_start(const std::filesystem::path& path,
                          std::filesystem::path::string_type& out) const;
  // The file of `group` that first brought a record of the bytes of
  // `record`, by its number in the group; records it as `at` when none did.
  std::optional<std::uint32_t> first_with(Group& group, const Record& record, RecordAt at,
                                          const GroupRecords& held);

  std::filesystem::path start_;
  std::vector<File> files_;
  // Every file's path below the start folder, one after the other: a few
  // dozen bytes a file, and no allocation of its own.
  std::filesystem::path::string_type paths_;
  std::vector<Group> groups_;
  boost::unordered_flat_map<DigestKey, std::uint32_t, DigestKeyHash> digests_;  // into files_
  std::vector<std::uint32_t> others_;  // add()'s, kept for reuse
};

}  // namespace common::pipeline
