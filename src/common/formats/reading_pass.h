// The reading pass every format shares: every candidate below the working
// directory is read and prepared (prepare_file), many at once on reading
// threads, and then added (add_file) in walk order; a file that fails is
// reported and skipped, a copy of a file read into its group before is
// skipped and named, and records its group had from other files are named.
// What the log shows is that of reading the files one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/formats/converter.h"
#include "common/formats/format_error.h"
#include "common/log/log.h"
#include "common/pipeline/file_content.h"
#include "common/pipeline/file_history.h"
#include "common/pipeline/read_ahead.h"
#include "common/pipeline/walk_dir.h"
#include "common/system/io_error.h"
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

// On a reading thread: what the format makes of a file, with its records,
// and the digest of its bytes when it has records to tell a copy by.
template <typename Converter>
pipeline::DigestedFile<typename Converter::Prepared> digest_file(
    const pipeline::WalkItem& candidate, const pipeline::FileBytes& bytes) {
  pipeline::DigestedFile<typename Converter::Prepared> file{
      Converter::prepare_file(candidate.path, pipeline::content_of(bytes)), {}};
  if (bytes && file.prepared && !file.prepared->records.empty()) {
    file.digest = pipeline::digest_of(*bytes);
  }
  return file;
}

// How the log names the file at a path: below the start folder.
inline auto history_names(const pipeline::FileHistory& history) {
  return [&history](const std::filesystem::path& path) { return history.name_of(path); };
}

// The statistics of the groups gathered.
template <typename Converter>
void log_statistics(const Converter& format) {
  std::size_t total = 0;
  for (const auto& [header, group] : format.entries()) total += Converter::count_entries(group);
  log::info("#### Statistics:");
  log::info("Found a total of {} entries", total);
  log::info("Found a total of {} groups", format.entries().size());
  for (const auto& [header, group] : format.entries()) {
    log::info("    Group {}: found a total of {} entries", header.display(),
              Converter::count_entries(group));
  }
}

// The reading pass of `format` (a FormatConverter that keeps the contract,
// which runs it as read_files); the extension of the last file added, or
// nothing. Fails only when the working directory cannot be determined or
// listed, or when a reading thread fails (ReadingFailed).
template <typename Converter>
std::expected<std::optional<std::string>, FormatError> reading_pass(Converter& format,
                                                                    system::PatientDisk& disk) {
  using Kind = pipeline::WalkItem::Kind;
  log::info("#### Reading files:");
  auto walk = pipeline::walk_dir(Converter::FILE_EXTENSIONS, disk);
  if (!walk) return std::unexpected(walk.error());
  std::int64_t files = 0;
  std::optional<std::string> last_extension;
  pipeline::FileHistory history(walk->start());
  // What the walk could not look into comes along with its failure as its
  // content; what a format makes of that is dropped below.
  pipeline::ReadAhead<pipeline::DigestedFile<typename Converter::Prepared>> read_ahead(
      std::move(*walk), disk, &digest_file<Converter>);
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
    std::size_t group = format.entries().size();
    std::size_t anchor = 0;
    if (!records.empty()) {
      if (const auto index = format.entries().index_of(prepared->header)) {
        const auto& held = format.entries().at(*index).second;
        if (const auto earlier = history.copy_of(*index, digest, records, held)) {
          warn_copy(history.name_of(path), history.name_of(*earlier));
          continue;
        }
        group = *index;
        anchor = held.next_anchor();
      }
    }
    if (auto added = format.add_file(path, content, std::move(prepared))) {
      last_extension = extension_of(file->candidate.name);
      if (!records.empty()) {
        warn_repeats(
            history.name_of(path), history,
            history.add(group, path, anchor, digest, records, format.entries().at(group).second));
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
  if constexpr (requires(Converter& each) { each.decide_groups(history_names(history)); }) {
    format.decide_groups(history_names(history));
  }
  log::info("Reading files finished; read a total of {} files", files);
  if (log::info_enabled()) log_statistics(format);
  return last_extension;
}

// clang-format 14 and 19 lay out a requires-clause differently; both accept
// this head as written.
// clang-format off
template <typename Self, typename EntryHeader, typename Group>
std::expected<void, FormatError> FormatConverter<Self, EntryHeader, Group>::read_files(
    system::PatientDisk& disk)
  requires Format<Self, EntryHeader, Group>
{
  // clang-format on
  auto last_extension = reading_pass(self(), disk);
  if (!last_extension) return std::unexpected(std::move(last_extension.error()));
  file_extension_ = std::move(*last_extension);
  return {};
}

}  // namespace common::formats
