// What every converter shares: its state (the gathered groups and the output
// extension), the reading pass that finds, reads and parses input files, the
// writing pass that writes one output file per group, and the entry counts
// behind the statistics. A converter derives from
// FormatConverter<Self, Header, List>; what it must supply is the concept
// Format below, which both passes require.
#pragma once

#include <any>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/formats/format_error.h"
#include "common/log/log.h"
#include "common/pipeline/disk.h"
#include "common/pipeline/group_map.h"
#include "common/pipeline/output_file.h"
#include "common/pipeline/read_ahead.h"
#include "common/pipeline/walk_dir.h"
#include "common/system/files.h"
#include "common/system/paths.h"

namespace common::formats {

// Line-feed bytes of a byte string; a last line without one does not count.
std::size_t count_line_feeds(std::string_view bytes);

// The extension of a file name without its dot, or nothing for a name
// without a dot or whose only dot starts it.
std::optional<std::string> extension_of(std::string_view file_name);

// Logs the warning for a file the reading pass skips.
void warn_skipped_file(const FormatError& error);
// Logs the warning for a file that cannot be read.
void warn_unreadable_file(const system::IoError& error);

// Output files written but not yet in place, with what their log lines need.
struct StagedGroup {
  std::string name;
  std::size_t entries;
};
// Most output files that are staged before they are committed together.
inline constexpr std::size_t WRITE_BATCH = 32;

// Logs the first lines about one output file: its name and, where an earlier
// file is there, that it is replaced.
void log_writing_to(const std::string& name);
// Puts the staged groups' files in place in order, with their log lines, and
// makes the new names durable. Stops at the first failure.
std::expected<void, system::IoError> commit_groups(pipeline::FileReplacer& replacer,
                                                   std::vector<StagedGroup>& batch);

// What a group's output file holds: `head`, made for the file, then `body`,
// bytes the group keeps; and the number of entries its log line gives.
struct GroupOutput {
  std::string head;
  std::vector<std::string_view> body;
  std::size_t entries = 0;
};

// An input file's bytes, or why they could not be read.
using FileContent = std::expected<std::string_view, system::IoError>;

inline FileContent content_of(const pipeline::ReadAhead::File& file) {
  if (!file.content) return std::unexpected(file.content.error());
  return std::string_view(*file.content);
}

// A group's key: groups are told apart by ==, hashed by its Hash member, and
// named in the statistics by display().
template <typename Header>
concept GroupKey = std::equality_comparable<Header> &&
                   std::regular_invocable<const typename Header::Hash&, const Header&> &&
                   requires(const Header& header) {
                     { header.display() } -> std::convertible_to<std::string>;
                   };

// What a format supplies to the passes.
template <typename Self, typename Header, typename List>
concept Format = GroupKey<Header> &&
                 requires(Self& format, const std::filesystem::path& path,
                          const FileContent& content, const Header& header, const List& list) {
                   // The endings of its input files, what its output names start with, and
                   // the output extension when no input file set one.
                   { std::span<const std::string_view>(Self::FILE_EXTENSIONS) };
                   { Self::OUTPUT_PREFIX } -> std::convertible_to<std::string_view>;
                   { Self::DEFAULT_EXTENSION } -> std::convertible_to<std::string_view>;
                   // What the file at `path`, read as `content`, gives: worked out on a
                   // reading thread, many files at once, so it touches no shared state.
                   { Self::prepare_file(path, content) } -> std::copy_constructible;
                   // Adds that to `entries`, or fails and adds nothing; on the thread of
                   // the pass, one file after the other in walk order, so it may log.
                   {
                     format.add_file(path, content, Self::prepare_file(path, content))
                   } -> std::same_as<std::expected<void, FormatError>>;
                   // The two fields of a group's output name, and its output.
                   {
                     Self::output_name_fields(header)
                   } -> std::convertible_to<std::pair<std::string_view, std::string_view>>;
                   { Self::output_of(header, list) } -> std::same_as<GroupOutput>;
                   // A group's entries, as the statistics count them.
                   { count_entries(list) } -> std::convertible_to<std::size_t>;
                 };

template <typename Self, typename Header, typename List>
class FormatConverter {
 public:
  using Entries = pipeline::GroupMap<Header, List, typename Header::Hash>;

  Entries entries;
  std::optional<std::string> file_extension;

  // The reading pass: every candidate below the working directory is read
  // and prepared (prepare_file), many at once on reading threads, and then
  // added (add_file) in walk order; a file that fails is reported and
  // skipped. What the log shows is that of reading the files one after the
  // other. Fails only when the working directory cannot be determined.
  std::expected<void, FormatError> read_files(pipeline::Disk& disk = pipeline::real_disk())
    requires Format<Self, Header, List>
  {
    using Prepared = std::invoke_result_t<decltype(&Self::prepare_file),
                                          const std::filesystem::path&, const FileContent&>;
    log::info("#### Reading files:");
    auto walk = pipeline::walk_dir(Self::FILE_EXTENSIONS);
    if (!walk) return std::unexpected(walk.error());
    std::int64_t files = 0;
    std::optional<std::string> last_extension;
    pipeline::ReadAhead read_ahead(std::move(*walk), disk, [](pipeline::ReadAhead::File& file) {
      file.prepared = Self::prepare_file(file.candidate.path, content_of(file));
    });
    while (auto file = read_ahead.next()) {
      ++files;
      log::info("Reading file {}", file->candidate.file_name);
      auto& prepared = std::any_cast<Prepared&>(file->prepared);
      if (auto added =
              self().add_file(file->candidate.path, content_of(*file), std::move(prepared))) {
        last_extension = extension_of(file->candidate.file_name);
      } else {
        warn_skipped_file(added.error());
      }
    }
    log::info("Reading files finished; read a total of {} files", files);
    if (log::info_enabled()) log_statistics();
    file_extension = std::move(last_extension);
    return {};
  }

  // The writing pass: the banner, the note when there is nothing to write,
  // and per group its file name, the note that an earlier file is replaced,
  // the write and the count of entries written. Each file is named by
  // output_file_name and holds what output_of gives for its group.
  //
  // Files are written in batches: each batch's files are first written and
  // their write-back started, then synced and renamed one by one, so the
  // waits for storage overlap. The log and the files in place after a
  // failure are those of writing one file after the other: every group
  // before the failing one complete and in place, the failing one and all
  // after it untouched.
  std::expected<void, FormatError> write_files(pipeline::Disk& disk = pipeline::real_disk()) const
    requires Format<Self, Header, List>
  {
    log::info("#### Writing files:");
    if (entries.empty()) {
      log::info("    No files written, no entries found");
      return {};
    }
    pipeline::FileReplacer replacer(disk);
    std::vector<StagedGroup> batch;
    for (const auto& [header, list] : entries) {
      std::string name = output_file_name(header);
      const std::expected<std::size_t, system::IoError> staged =
          stage_group(replacer, name, header, list);
      if (!staged) {
        if (auto committed = commit_groups(replacer, batch); !committed) {
          return std::unexpected(committed.error());
        }
        log_writing_to(name);
        return std::unexpected(staged.error());
      }
      batch.push_back({std::move(name), *staged});
      if (batch.size() == WRITE_BATCH) {
        if (auto committed = commit_groups(replacer, batch); !committed) {
          return std::unexpected(committed.error());
        }
      }
    }
    if (auto committed = commit_groups(replacer, batch); !committed) {
      return std::unexpected(committed.error());
    }
    return {};
  }

  // "{OUTPUT_PREFIX}Zusammenfassung_{field}_{field}.{extension}", with
  // DEFAULT_EXTENSION when no input file set the extension.
  std::string output_file_name(const Header& header) const {
    const auto [first, second] = Self::output_name_fields(header);
    return fmt::format(
        "{}{}_{}_{}.{}", Self::OUTPUT_PREFIX, pipeline::OUTPUT_MARK, first, second,
        file_extension ? std::string_view(*file_extension) : Self::DEFAULT_EXTENSION);
  }

  // Adds the contribution of the file at `path`, read as `content`, to
  // `entries`, or fails and adds nothing: what the reading pass does with
  // one file, all on this thread.
  std::expected<void, FormatError> parse_file(const std::filesystem::path& path,
                                              const FileContent& content) {
    return self().add_file(path, content, Self::prepare_file(path, content));
  }

  // Reads the file at `path` and parses it.
  std::expected<void, FormatError> parse_file(const std::filesystem::path& path) {
    std::string buffer;
    auto read = system::read_file(path, buffer);
    return parse_file(path, read ? FileContent(buffer) : std::unexpected(read.error()));
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }

  // Stages one group's file; its entry count, or the error that ends the pass.
  std::expected<std::size_t, system::IoError> stage_group(pipeline::FileReplacer& replacer,
                                                          const std::string& name,
                                                          const Header& header,
                                                          const List& list) const {
    const GroupOutput output = self().output_of(header, list);
    std::vector<std::string_view> parts{output.head};
    parts.insert(parts.end(), output.body.begin(), output.body.end());
    if (auto staged = replacer.stage(system::path_from_utf8(name), parts); !staged) {
      return std::unexpected(staged.error());
    }
    return output.entries;
  }

  void log_statistics() const {
    std::size_t total = 0;
    for (const auto& [header, list] : entries) total += count_entries(list);
    log::info("#### Statistics:");
    log::info("Found a total of {} entries", total);
    log::info("Found a total of {} groups", entries.size());
    for (const auto& [header, list] : entries) {
      log::info("    Group {}: found a total of {} entries", header.display(), count_entries(list));
    }
  }
};

}  // namespace common::formats
