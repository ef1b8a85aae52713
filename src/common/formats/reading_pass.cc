/*
 * These helpers word the warnings for files, folders and entries that the reading pass skips, and
 * for records it has already met. They keep no state; the pass decides when to call them, and the
 * result of warn_beyond_limits tells it whether the failure is dealt with.
 */
#include "common/formats/reading_pass.h"

#include "common/pipeline/file_content.h"
#include "common/system/read_limit.h"

namespace common::formats {

// "a.b.txt" gives "txt" and ".txt" gives nothing, while "name." gives an empty string, which is
// not the same as nothing.
std::optional<std::string> extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(file_name.substr(dot + 1));
}

// The finished text is passed as an argument, not as the format, so braces in it are printed as
// they are.
void warn_skipped_file(const FormatError& error) { log::warn("{}", skip_warning(error)); }

void warn_copy(std::string_view file, std::string_view earlier) {
  log::warn("    Error while reading file {}, skipping it: same content as {}", file, earlier);
}

void warn_still_being_written(std::string_view file) {
  log::warn("    Error while reading file {}, skipping it: it is still being written", file);
}

// On false the pass goes on to add_file, whose own error then words the warning.
bool warn_beyond_limits(std::string_view file, const system::IoError& error) {
  if (const auto size = system::size_too_large_to_read(error)) {
    log::warn(
        "    Error while reading file {}, skipping it: it has {} bytes; files of more than {} "
        "bytes ({} MiB) are not read",
        file, *size, system::MAX_READ_SIZE, system::MAX_READ_SIZE >> 20);
    return true;
  }
  if (pipeline::is_out_of_memory(error)) {
    log::warn(
        "    Error while reading file {}, skipping it: there was not enough memory to read it",
        file);
    return true;
  }
  return false;
}

void warn_repeats(std::string_view file, const pipeline::FileHistory& history,
                  const pipeline::Repeats& repeats) {
  // Having no repeats is the normal case and stays silent.
  if (repeats.records == 0) return;
  const std::string first = history.name_of(repeats.first_file);
  if (repeats.other_files == 0) {
    log::warn("    {} entries of {} were already read from {}", repeats.records, file, first);
  } else {
    log::warn("    {} entries of {} were already read from {} and {} other files", repeats.records,
              file, first, repeats.other_files);
  }
}

// The start folder's failure ends the pass before this is reached, so what is not an UnknownEntry
// is worded as a folder.
void warn_lost(const pipeline::WalkItem& lost) {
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
