// What every converter shares: its state (the gathered groups and the output
// extension), the reading pass that finds and parses input files, and the
// entry counts behind the statistics.
//
// A converter derives from FormatConverter<Self, Header, List> and supplies
//   static constexpr std::array FILE_EXTENSIONS   endings of its input files
//   parse_file(path)   adds one file's contribution to `entries`, or nothing
//   write_files()      writes one output file per group
// where Header has ==, a Hash member and display(), and count_entries(List)
// counts a group's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/formats/format_error.h"
#include "common/formats/group_map.h"
#include "common/formats/output_file.h"
#include "common/formats/walk_dir.h"
#include "common/log.h"
#include "common/platform.h"

namespace common::formats {

// Lines of a text: its line feeds, plus one for a non-empty last line
// without a line feed. A carriage return is an ordinary character here.
std::size_t count_entries(std::string_view text);
// Line-feed bytes of a byte string; a last line without one does not count.
std::size_t count_line_feeds(std::string_view bytes);

// The extension of a file name without its dot, or nothing for a name
// without a dot or whose only dot starts it.
std::optional<std::string> extension_of(std::string_view file_name);

// Logs the warning for a file the reading pass skips.
void warn_skipped_file(const FormatError& error);
// Logs the warning for a file that cannot be read.
void warn_unreadable_file(const IoError& error);

// The frame of every writing pass: the banner, the note when there is nothing
// to write, and per group its file name, the note that an earlier file is
// replaced, the write and the count of entries written. `write_group(name,
// header, list)` writes one group's file and returns that count or the error
// that ends the pass.
template <typename Entries, typename NameOf, typename WriteGroup>
std::expected<void, FormatError> write_groups(const Entries& entries, NameOf&& name_of,
                                              WriteGroup&& write_group) {
  log::info("#### Writing files:");
  if (entries.empty()) {
    log::info("    No files written, no entries found");
    return {};
  }
  for (const auto& [header, list] : entries) {
    const std::string name = name_of(header);
    log::info("Writing to file {}", name);
    if (entry_exists(platform::path_from_utf8(name))) {
      log::info("    File already exists, overwriting it");
    }
    const std::expected<std::size_t, IoError> written = write_group(name, header, list);
    if (!written) return std::unexpected(written.error());
    log::info("    Wrote {} entries", *written);
  }
  return {};
}

template <typename Self, typename Header, typename List>
class FormatConverter {
 public:
  using Entries = GroupMap<Header, List, typename Header::Hash>;

  Entries entries;
  std::optional<std::string> file_extension;

  // The reading pass: every candidate below the working directory goes to
  // parse_file; a file that fails is reported and skipped. Fails only when the
  // working directory cannot be determined.
  std::expected<void, FormatError> read_files() {
    log::info("#### Reading files:");
    auto walk = walk_dir(Self::FILE_EXTENSIONS);
    if (!walk) return std::unexpected(walk.error());
    std::int64_t files = 0;
    std::optional<std::string> last_extension;
    while (auto candidate = walk->next()) {
      ++files;
      log::info("Reading file {}", candidate->file_name);
      if (auto parsed = self().parse_file(candidate->path)) {
        last_extension = extension_of(candidate->file_name);
      } else {
        warn_skipped_file(parsed.error());
      }
    }
    log::info("Reading files finished; read a total of {} files", files);
    if (log::info_enabled()) log_statistics();
    file_extension = std::move(last_extension);
    return {};
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }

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
