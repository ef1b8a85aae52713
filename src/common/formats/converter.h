// The passes every format shares, and its state: FormatConverter holds the
// gathered groups (`entries`) and the output extension, runs the reading
// pass that finds, reads and parses input files and the writing pass that
// writes one output file per group. A format derives from
// FormatConverter<Self, EntryHeader, Group> and supplies what the concept
// Format (format.h) asks; both passes require it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/formats/format.h"
#include "common/formats/format_error.h"
#include "common/log/log.h"
#include "common/pipeline/file_history.h"
#include "common/pipeline/file_replacer.h"
#include "common/pipeline/group_map.h"
#include "common/pipeline/leftover_files.h"
#include "common/pipeline/read_ahead.h"
#include "common/pipeline/walk_dir.h"
#include "common/pipeline/write_batch.h"
#include "common/system/paths.h"
#include "common/system/patient_disk.h"

namespace common::formats {

// The extension of a file name without its dot, or nothing for a name
// without a dot or whose only dot starts it.
std::optional<std::string> extension_of(std::string_view file_name);

// Logs the warning for a file the reading pass skips.
void warn_skipped_file(const FormatError& error);
// Logs the warning for a file skipped because its bytes are those of the
// file `earlier`, read into the same group before; both named by their
// paths below the start folder.
void warn_copy(std::string_view file, std::string_view earlier);
// Logs the warning for a file skipped because it changed each time it was
// read: another program is still writing it.
void warn_still_being_written(std::string_view file);
// Logs the warning for a file skipped because it is beyond what a run takes
// on: larger than any input (system::too_large_to_read), or more than the
// memory holds (pipeline::out_of_memory). False, and nothing logged, for any
// other failure.
bool warn_beyond_limits(std::string_view file, const system::IoError& error);
// Logs, when the file `file` has records that its group had from other
// files, how many and from which; `file` named by its path below the start
// folder.
void warn_repeats(std::string_view file, const pipeline::FileHistory& history,
                  const pipeline::Repeats& repeats);
// Logs the warning for what the walk could not look into: a folder below the
// start folder that cannot be listed, or an entry whose type cannot be
// looked up, named by its path relative to the start folder.
void warn_lost(const pipeline::WalkItem& lost);

// Tests reach into a converter through this peer, which only they define
// (tests/support/converter_peer.h).
struct FormatConverterTestPeer;

template <typename Self, typename EntryHeader, typename Group>
class FormatConverter {
  // Only the format itself is a FormatConverter of itself.
  friend Self;
  friend FormatConverterTestPeer;
  FormatConverter() = default;

  // Memory that groups may draw on (an Agenda group's lines), given back at
  // once when the converter goes. Declared ahead of `entries`, so that it
  // outlives every group.
  std::pmr::monotonic_buffer_resource group_memory_{std::size_t{1} << 20};

 public:
  using Entries = pipeline::GroupMap<EntryHeader, Group, typename EntryHeader::Hash>;

  // The groups gathered, in the order of their first file; what add_file
  // of the format appends to.
  const Entries& entries() const { return entries_; }
  // The output extension: that of the last file the reading pass added.
  const std::optional<std::string>& file_extension() const { return file_extension_; }

  // The reading pass: every candidate below the working directory is read
  // and prepared (prepare_file), many at once on reading threads, and then
  // added (add_file) in walk order; a file that fails is reported and
  // skipped. What the log shows is that of reading the files one after the
  // other. Fails only when the working directory cannot be determined or
  // listed, or when a reading thread fails (ReadingFailed).
  //
  // clang-format 14 and 19 lay out a requires-clause differently; both
  // accept these two heads as written.
  // clang-format off
  std::expected<void, FormatError> read_files(system::PatientDisk& disk = system::patient_disk())
    requires Format<Self, EntryHeader, Group>
  {
    // clang-format on
    using Kind = pipeline::WalkItem::Kind;
    log::info("#### Reading files:");
    auto walk = pipeline::walk_dir(Self::FILE_EXTENSIONS, disk);
    if (!walk) return std::unexpected(walk.error());
    std::int64_t files = 0;
    std::optional<std::string> last_extension;
    pipeline::FileHistory history(walk->start());
    // What the walk could not look into comes along with its failure as its
    // content; what a format makes of that is dropped below.
    pipeline::ReadAhead<pipeline::DigestedFile<typename Self::Prepared>> read_ahead(
        std::move(*walk), disk, &digest_file<>);
    while (auto file = read_ahead.next()) {
      const auto& failure = file->candidate.failure;
      if (file->candidate.kind == Kind::UnlistableStartFolder && failure) {
        return std::unexpected(*failure);
      }
      if (file->candidate.kind != Kind::File) {
        warn_lost(file->candidate);
        continue;
      }
      ++files;
      log::info("Reading file {}", file->candidate.name);
      const std::filesystem::path& path = file->candidate.path;
      const pipeline::FileContent content = pipeline::content_of(file->content);
      if (!content && system::is_still_being_written(content.error())) {
        warn_still_being_written(history.name_of(path));
        continue;
      }
      if (!content && warn_beyond_limits(history.name_of(path), content.error())) continue;
      auto& [prepared, digest] = file->prepared;
      // A file without records adds nothing to tell copies and repeats by,
      // and no copy can be of it: two exports of weeks without absences may
      // well be equal.
      const std::span<const pipeline::Record> records =
          prepared ? std::span<const pipeline::Record>(prepared->records)
                   : std::span<const pipeline::Record>();
      // The group's number, counted as `entries` orders them (a new group
      // comes after the others), and where it will keep the file's records.
      std::size_t group = entries_.size();
      std::size_t place = 0;
      if (!records.empty()) {
        if (const auto index = entries_.index_of(prepared->header)) {
          const Group& held = entries_.at(*index).second;
          if (const auto earlier = history.copy_of(*index, digest, records, held)) {
            warn_copy(history.name_of(path), history.name_of(*earlier));
            continue;
          }
          group = *index;
          place = held.next_place();
        }
      }
      if (auto added = self().add_file(path, content, std::move(prepared))) {
        last_extension = extension_of(file->candidate.name);
        if (!records.empty()) {
          warn_repeats(history.name_of(path), history,
                       history.add(group, path, place, digest, records, entries_.at(group).second));
        }
      } else {
        warn_skipped_file(added.error());
      }
    }
    if (const auto failure = read_ahead.failure()) {
      return std::unexpected(FormatError::reading_failed(failure_reason(failure)));
    }
    // A format whose groups are decided as a whole, once all their files
    // are in, sets apart here what does not fit them.
    if constexpr (requires(Self& format) { format.decide_groups(history_names(history)); }) {
      self().decide_groups(history_names(history));
    }
    log::info("Reading files finished; read a total of {} files", files);
    if (log::info_enabled()) log_statistics();
    file_extension_ = std::move(last_extension);
    return {};
  }

  // The writing pass: the banner, the temporary files a killed run left
  // removed and named, the note when there is nothing to write, and per
  // group its file name, the note that an earlier file is replaced, the
  // write and the count of entries written. Each file is named by
  // output_file_name and holds what output_of gives for its group.
  //
  // Files are written in batches: each batch's files are first written and
  // their write-back started, then synced and renamed one by one, so the
  // waits for storage overlap. The log and the files in place after a
  // failure are those of writing one file after the other: every group
  // before the failing one complete and in place, the failing one and all
  // after it untouched.
  // clang-format off
  std::expected<void, FormatError> write_files(
      system::PatientDisk& disk = system::patient_disk()) const
    requires Format<Self, EntryHeader, Group>
  {
    // clang-format on
    log::info("#### Writing files:");
    // What a run killed while it wrote left beside the import files goes
    // first, so that it never stays beside this run's files.
    pipeline::remove_leftover_temporaries(disk, &is_output_file_name);
    if (entries_.empty()) {
      log::info("    No files written, no entries found");
      return {};
    }
    pipeline::FileReplacer replacer(disk);
    std::vector<pipeline::StagedGroup> batch;
    for (const auto& [header, group] : entries_) {
      std::string name = output_file_name(header);
      const std::expected<std::size_t, system::IoError> staged =
          stage_group(replacer, name, header, group);
      if (!staged) {
        if (auto committed = pipeline::commit_groups(replacer, batch); !committed) {
          return std::unexpected(committed.error());
        }
        pipeline::log_writing_to(disk, name);
        return std::unexpected(staged.error());
      }
      batch.push_back({std::move(name), *staged});
      if (batch.size() == pipeline::WRITE_BATCH) {
        if (auto committed = pipeline::commit_groups(replacer, batch); !committed) {
          return std::unexpected(committed.error());
        }
      }
    }
    if (auto committed = pipeline::commit_groups(replacer, batch); !committed) {
      return std::unexpected(committed.error());
    }
    return {};
  }

  // "{OUTPUT_PREFIX}Zusammenfassung_{field}_{field}.{extension}", with
  // DEFAULT_EXTENSION when no input file set the extension.
  std::string output_file_name(const EntryHeader& header) const {
    const auto [first, second] = Self::output_name_fields(header);
    return fmt::format(
        "{}{}_{}_{}.{}", Self::OUTPUT_PREFIX, pipeline::OUTPUT_MARK, first, second,
        file_extension_ ? std::string_view(*file_extension_) : Self::DEFAULT_EXTENSION);
  }
  // Whether `file_name` has the form of output_file_name's names, with any
  // of the extensions an output may have.
  static bool is_output_file_name(std::string_view file_name) {
    const std::string start = fmt::format("{}{}_", Self::OUTPUT_PREFIX, pipeline::OUTPUT_MARK);
    if (!file_name.starts_with(start)) return false;
    const std::string_view rest = file_name.substr(start.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view fields = rest.substr(0, dot);
    const std::size_t between = fields.find('_');
    if (between == std::string_view::npos || between == 0 || between + 1 == fields.size()) {
      return false;
    }
    const std::string_view extension = rest.substr(dot);  // with its dot
    if (extension.substr(1) == Self::DEFAULT_EXTENSION) return true;
    for (const std::string_view own : Self::FILE_EXTENSIONS) {
      if (extension == own) return true;
    }
    return false;
  }

 private:
  // The format reaches these as a friend: add_file appends to `entries_`.
  Entries entries_{&group_memory_};
  std::optional<std::string> file_extension_;

  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }

  // How the log names the file at a path: below the start folder.
  static auto history_names(const pipeline::FileHistory& history) {
    return [&history](const std::filesystem::path& path) { return history.name_of(path); };
  }

  // On a reading thread: what the format makes of a file, and its digest.
  template <typename Format = Self>
  static pipeline::DigestedFile<typename Format::Prepared> digest_file(
      const pipeline::WalkItem& candidate, const pipeline::FileBytes& bytes) {
    pipeline::DigestedFile<typename Format::Prepared> file{
        Format::prepare_file(candidate.path, pipeline::content_of(bytes)), {}};
    if (bytes && file.prepared && !file.prepared->records.empty()) {
      file.digest = pipeline::digest_of(*bytes);
    }
    return file;
  }

  // Stages one group's file; its entry count, or the error that ends the pass.
  // A write after a failed step makes the file's bytes again from the group,
  // which `entries` keeps until the pass ends.
  std::expected<std::size_t, system::IoError> stage_group(pipeline::FileReplacer& replacer,
                                                          const std::string& name,
                                                          const EntryHeader& header,
                                                          const Group& group) const {
    const GroupOutput output = self().output_of(header, group);
    if (auto staged =
            replacer.stage(system::path_from_utf8(name), output,
                           [this, &header, &group] { return self().output_of(header, group); });
        !staged) {
      return std::unexpected(staged.error());
    }
    return output.entries;
  }

  void log_statistics() const {
    std::size_t total = 0;
    for (const auto& [header, group] : entries_) total += Self::count_entries(group);
    log::info("#### Statistics:");
    log::info("Found a total of {} entries", total);
    log::info("Found a total of {} groups", entries_.size());
    for (const auto& [header, group] : entries_) {
      log::info("    Group {}: found a total of {} entries", header.display(),
                Self::count_entries(group));
    }
  }
};

}  // namespace common::formats
