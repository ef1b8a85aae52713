#include "common/pipeline/file_history.h"

#include <algorithm>
#include <utility>

// The hash functions go into this file as inline code: the programs need no
// library for them, on any system.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/system/paths.h"

namespace common::pipeline {

namespace {

// A hash mixed with the number of its group: the same record in two groups
// makes two hashes.
std::uint64_t in_group(std::uint64_t hash, std::size_t group) {
  return hash ^ ((group + 1) * 0x9E3779B97F4A7C15ULL);
}

}  // namespace

FileDigest digest_of(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.low64, hash.high64, bytes.size()};
}

std::uint64_t hash_of_record(std::string_view record) {
  return XXH3_64bits(record.data(), record.size());
}

std::optional<std::size_t> FileHistory::copy_of(std::size_t group, const FileDigest& digest) const {
  if (group >= groups_.size()) return std::nullopt;
  const std::vector<std::uint32_t>& files = groups_[group];
  // The set holds a part of the hash: the whole digest decides.
  const auto number = digests_.find(in_group(digest.low, group));
  if (!number || *number >= files.size() || files_[files[*number]].digest != digest) {
    return std::nullopt;
  }
  return files[*number];
}

Repeats FileHistory::add(std::size_t group, const std::filesystem::path& path, std::size_t place,
                         const FileDigest& digest, std::span<const std::uint64_t> record_hashes) {
  const auto file = static_cast<std::uint32_t>(files_.size());
  append_below_start(path, paths_);
  files_.push_back({digest, place, paths_.size()});
  if (group >= groups_.size()) groups_.resize(group + 1);
  std::vector<std::uint32_t>& files = groups_[group];
  const auto number = static_cast<std::uint32_t>(files.size());
  files.push_back(file);

  Repeats repeats;
  // The sets' numbers tell no more files of a group apart; later files are
  // not looked into.
  if (number > HashSet::MAX_NUMBER) return repeats;
  digests_.find_or_insert(in_group(digest.low, group), number);
  mixed_.clear();
  for (const std::uint64_t hash : record_hashes) mixed_.push_back(in_group(hash, group));
  found_.clear();
  records_.find_or_insert_all(mixed_, number, found_);
  std::optional<std::uint32_t> first;
  others_.clear();
  for (const std::uint32_t from : found_) {
    // A record that stands twice in this file alone is no repeat; a number
    // past the group's files is another group's, met by chance.
    if (from >= number) continue;
    ++repeats.records;
    if (!first || from < *first) {
      if (first) others_.push_back(*first);
      first = from;
    } else if (from != *first) {
      others_.push_back(from);
    }
  }
  if (first) {
    std::sort(others_.begin(), others_.end());
    repeats.other_files =
        static_cast<std::size_t>(std::unique(others_.begin(), others_.end()) - others_.begin());
    repeats.first_file = files[*first];
  }
  return repeats;
}

std::string FileHistory::name_of(std::size_t file) const {
  const std::size_t begin = file == 0 ? 0 : files_[file - 1].path_end;
  return system::native_to_utf8(NativeView(paths_).substr(begin, files_[file].path_end - begin));
}

std::string FileHistory::name_of(const std::filesystem::path& path) const {
  std::filesystem::path::string_type below;
  append_below_start(path, below);
  return system::native_to_utf8(below);
}

void FileHistory::append_below_start(const std::filesystem::path& path,
                                     std::filesystem::path::string_type& out) const {
  // The walk makes every path by adding to the start folder's, so the rest
  // is the path below it, found without taking both apart.
  constexpr auto SEPARATOR = std::filesystem::path::preferred_separator;
  const NativeView native = path.native();
  const NativeView start = start_.native();
  if (native.starts_with(start)) {
    if (start.ends_with(SEPARATOR)) {  // a root
      out += native.substr(start.size());
      return;
    }
    if (native.size() > start.size() && native[start.size()] == SEPARATOR) {
      out += native.substr(start.size() + 1);
      return;
    }
  }
  out += path.lexically_relative(start_).native();
}

}  // namespace common::pipeline
