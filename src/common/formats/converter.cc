/*
 * Words the warnings about input that is skipped or repeated, and takes the extension from a file
 * name. The warning functions only log and return nothing, so skipping is left to the caller.
 */
#include "common/formats/converter.h"

namespace common::formats {

// The part after the last dot, without it: "a.b.csv" gives "csv", "a." an empty string, and ".csv"
// none, as its only dot comes first.
std::optional<std::string> extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(file_name.substr(dot + 1));
}

void warn_skipped_file(const FormatError& error) { log::warn("{}", skip_warning(error)); }

void warn_copy(std::string_view file, std::string_view earlier) {
  log::warn("    Error while reading file {}, skipping it: same content as {}", file, earlier);
}

void warn_still_being_written(std::string_view file) {
  log::warn("    Error while reading file {}, skipping it: it is still being written", file);
}

void warn_beyond_limits(std::string_view file, const system::IoError& error) {
  log::warn("    Error while reading file {}, skipping it: {}", file, error.display());
}

// other_files counts the sources beyond the first: 3 records with other_files 2 read as "3
// entries" from the first file "and 2 other files".
void warn_repeats(std::string_view file, const pipeline::FileHistory& history,
                  const pipeline::Repeats& repeats) {
  if (repeats.records == 0) return;
  const std::string first = history.name_of(repeats.first_file);
  if (repeats.other_files == 0) {
    log::warn("    {} entries of {} were already read from {}", repeats.records, file, first);
  } else {
    log::warn("    {} entries of {} were already read from {} and {} other files", repeats.records,
              file, first, repeats.other_files);
  }
}

void warn_lost(const pipeline::WalkItem& lost) {
  // Both branches dereference failure, so an item without one must leave here.
  if (!lost.failure) return;
  if (lost.kind == pipeline::WalkItem::Kind::UnknownEntry) {
    log::warn("    Error while reading entry {}, skipping it: {}", lost.name,
              lost.failure->debug());
  } else {
    log::warn("    Error while reading folder {}, skipping it: {}", lost.name,
              lost.failure->debug());
  }
}

}  // namespace common::formats
