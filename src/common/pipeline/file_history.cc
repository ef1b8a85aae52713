#include "common/pipeline/file_history.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// The hash functions go into this file as inline code: the programs need no
// library for them, on any system.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/system/paths.h"

namespace common::pipeline {

FileDigest digest_of(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.low64, hash.high64, bytes.size()};
}

std::uint64_t hash_of_record(std::string_view record) {
  return XXH3_64bits(record.data(), record.size());
}

std::size_t FileHistory::DigestKeyHash::operator()(const DigestKey& key) const {
  return static_cast<std::size_t>(key.digest.low ^ ((key.group + 1) * 0x9E3779B97F4A7C15ULL));
}

std::optional<std::size_t> FileHistory::copy_of(std::size_t group, const FileDigest& digest,
                                                std::span<const Record> records,
                                                const GroupRecords& held) const {
  const auto found = digests_.find(DigestKey{group, digest});
  if (found == digests_.end()) return std::nullopt;
  const std::size_t anchor = files_[found->second].anchor;
  for (const Record& record : records) {
    if (!held.holds(anchor, record.offset, record.bytes)) return std::nullopt;
  }
  return found->second;
}

Repeats FileHistory::add(std::size_t group, const std::filesystem::path& path, std::size_t anchor,
                         const FileDigest& digest, std::span<const Record> records,
                         const GroupRecords& held) {
  const auto file = static_cast<std::uint32_t>(files_.size());
  append_below_start(path, paths_);
  files_.push_back({digest, anchor, paths_.size()});
  digests_.try_emplace(DigestKey{group, digest}, file);
  if (group >= groups_.size()) groups_.resize(group + 1);
  Group& into = groups_[group];
  const auto number = static_cast<std::uint32_t>(into.files.size());
  into.files.push_back(file);

  Repeats repeats;
  std::optional<std::uint32_t> first;
  others_.clear();
  for (const Record& record : records) {
    // No file the walk reads brings a record this far in; were one to, its
    // later records would only go unnamed as repeats.
    if (record.offset > UINT32_MAX) break;
    const auto from =
        first_with(into, record, {number, static_cast<std::uint32_t>(record.offset)}, held);
    // A record that stands twice in this file alone is no repeat.
    if (!from || *from == number) continue;
    ++repeats.records;
    if (!first || *from < *first) {
      if (first) others_.push_back(*first);
      first = from;
    } else if (*from != *first) {
      others_.push_back(*from);
    }
  }
  if (first) {
    std::sort(others_.begin(), others_.end());
    repeats.other_files =
        static_cast<std::size_t>(std::unique(others_.begin(), others_.end()) - others_.begin());
    repeats.first_file = into.files[*first];
  }
  return repeats;
}

std::optional<std::uint32_t> FileHistory::first_with(Group& group, const Record& record,
                                                     RecordAt at, const GroupRecords& held) {
  const auto same = [&](RecordAt earlier) {
    return held.holds(files_[group.files[earlier.file]].anchor, earlier.offset, record.bytes);
  };
  const auto key = static_cast<std::uint32_t>(record.hash);
  const auto [found, inserted] = group.records.try_emplace(key, at);
  if (inserted) return std::nullopt;
  if (same(found->second)) return found->second.file;
  // Other bytes with the same part of the hash.
  std::vector<RecordAt>& shared = group.shared[key];
  for (const RecordAt earlier : shared) {
    if (same(earlier)) return earlier.file;
  }
  shared.push_back(at);
  return std::nullopt;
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
