// The contract between the passes and a format: what a format supplies so
// that FormatConverter (converter.h) can read, group and write its files.
// Each format states static_assert(Format<...>) beside its own definition,
// so a format that breaks the contract says why where it is written.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/formats/format_error.h"
#include "common/pipeline/file_content.h"
#include "common/pipeline/group_output.h"
#include "common/pipeline/group_records.h"

namespace common::formats {

using pipeline::FileContent;
using pipeline::GroupOutput;

// What a format `Self` supplies, for its grouping key `EntryHeader` and what
// one group of it holds, `Group`.
//
// clang-format 14 and 19 lay out a requires-expression differently; both
// accept this one as written.
// clang-format off
template <typename Self, typename EntryHeader, typename Group>
concept Format =
    // Entry headers are told apart by ==, hashed by their Hash member, and
    // named in the statistics by display().
    std::equality_comparable<EntryHeader> &&
    std::regular_invocable<const typename EntryHeader::Hash&, const EntryHeader&> &&
    requires(const EntryHeader& header) {
      { header.display() } -> std::convertible_to<std::string>;
    } &&
    // A group keeps the records its files bring where the reading pass can
    // compare them by bytes.
    std::derived_from<Group, pipeline::GroupRecords> &&
    requires(Self& format, const std::filesystem::path& path, const FileContent& content,
             const EntryHeader& header, const Group& group) {
      // The endings of its input files, what its output names start with, and
      // the output extension when no input file set one.
      { std::span<const std::string_view>(Self::FILE_EXTENSIONS) };
      { Self::OUTPUT_PREFIX } -> std::convertible_to<std::string_view>;
      { Self::DEFAULT_EXTENSION } -> std::convertible_to<std::string_view>;
      // What the file at `path`, read as `content`, gives, of the type the
      // format names Prepared: worked out on a reading thread, many files at
      // once, so it touches no shared state; then moved to the thread of the
      // pass.
      { Self::prepare_file(path, content) } -> std::same_as<typename Self::Prepared>;
      requires std::move_constructible<typename Self::Prepared>;
      // Prepared is a std::expected: what the file gives, or why it is skipped.
      requires std::same_as<typename Self::Prepared::error_type, FormatError>;
      // A prepared file names its group (`header`) and the records it adds
      // to it, in order (`records`), each with its hash, its bytes and its
      // offset from where the group will keep the file's first record: what
      // the reading pass needs to tell copies and records read before.
      requires requires(const typename Self::Prepared::value_type& file) {
        { file.header } -> std::convertible_to<const EntryHeader&>;
        { std::span<const pipeline::Record>(file.records) };
      };
      // Adds that to `entries`, or fails and adds nothing; on the thread of
      // the pass, one file after the other in walk order, so it may log.
      // It takes what it keeps out of the prepared file, but for its
      // records, which the pass reads after it; the rest is freed later, on
      // a reading thread.
      {
        format.add_file(path, content, Self::prepare_file(path, content))
      } -> std::same_as<std::expected<void, FormatError>>;
      // The two fields of a group's output name, and its output.
      {
        Self::output_name_fields(header)
      } -> std::convertible_to<std::pair<std::string_view, std::string_view>>;
      { Self::output_of(header, group) } -> std::same_as<GroupOutput>;
      // A group's entries, as the statistics count them.
      { Self::count_entries(group) } -> std::convertible_to<std::size_t>;
    };
// clang-format on

}  // namespace common::formats
