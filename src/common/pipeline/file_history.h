// What a run has read before: a file whose bytes equal those of a file read
// into the same group before it (a copy in a backup folder, an export
// dragged into a second folder), and the records of a file that equal
// records taken into its group from another file before (an overlapping
// export, an import file renamed to look like an export).
//
// Of a file only hashes are kept, computed on the thread that read it: its
// digest and one hash per record, so that a copy is told without a second
// read and without holding the bytes of every file read before. Where two
// digests meet, the format compares the new file's records with those its
// group holds from the earlier one (the place kept here says where they are).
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

#include "common/pipeline/hash_set.h"

namespace common::pipeline {

// A file's bytes in short: their 128-bit XXH3 hash and their number. Two
// files with different bytes have equal digests with a chance of 2^-128.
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
// the format made of it, and its digest.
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

// The files of one run that brought records, by group (numbered by the
// caller) and in the order they were taken.
class FileHistory {
 public:
  // Files are named by their paths below `start`.
  explicit FileHistory(std::filesystem::path start) : start_(std::move(start)) {}
  FileHistory(const FileHistory&) = delete;
  FileHistory& operator=(const FileHistory&) = delete;

  // The first file taken into group `group` with the bytes of `digest`, by
  // its number in the history.
  std::optional<std::size_t> copy_of(std::size_t group, const FileDigest& digest) const;
  // Takes the file at `path` into group `group`: its digest, the hashes of
  // its records, and the place the group keeps them at (the format's to
  // tell). Returns which of its records the group had from other files.
  Repeats add(std::size_t group, const std::filesystem::path& path, std::size_t place,
              const FileDigest& digest, std::span<const std::uint64_t> record_hashes);

  // Where the group of file `file` keeps its records, as add was told.
  std::size_t place_of(std::size_t file) const { return files_[file].place; }
  // How the log names file `file`, and the file at `path`: by the path below
  // the start folder, in UTF-8.
  std::string name_of(std::size_t file) const;
  std::string name_of(const std::filesystem::path& path) const;

 private:
  struct File {
    FileDigest digest;
    std::size_t place;
    std::size_t path_end;  // in paths_
  };

  using NativeView = std::basic_string_view<std::filesystem::path::value_type>;
  // Appends `path` relative to the start folder, in the system's form.
  void append_below_start(const std::filesystem::path& path,
                          std::filesystem::path::string_type& out) const;

  std::filesystem::path start_;
  std::vector<File> files_;
  // Every file's path below the start folder, one after the other: a few
  // dozen bytes a file, and no allocation of its own.
  std::filesystem::path::string_type paths_;
  // Each group's files in the order they were taken: a file's number in
  // its group is its place here.
  std::vector<std::vector<std::uint32_t>> groups_;  // into files_
  // The digests and the hashes of the records of all groups, each mixed
  // with its group's number, each with the number within its group of the
  // file it came from first. One set for all groups costs no more memory
  // for a run of many small groups than for one of a few large ones.
  HashSet digests_;
  HashSet records_;
  // add()'s, kept for reuse.
  std::vector<std::uint64_t> mixed_;
  std::vector<std::uint32_t> found_;
  std::vector<std::uint32_t> others_;
};

}  // namespace common::pipeline
