#include "common/formats/converter.h"

#include <algorithm>
#include <cstring>

namespace common::formats {

std::size_t count_line_feeds(std::string_view bytes) {
  std::size_t count = 0;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
    ++count;
    ++p;
  }
  return count;
}

std::optional<std::string> extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(file_name.substr(dot + 1));
}

void log_writing_to(const std::string& name) {
  log::info("Writing to file {}", name);
  if (pipeline::entry_exists(system::path_from_utf8(name)))
    log::info("    File already exists, overwriting it");
}

std::expected<void, system::IoError> commit_groups(pipeline::FileReplacer& replacer,
                                                   std::vector<StagedGroup>& batch) {
  for (const auto& group : batch) {
    log_writing_to(group.name);
    if (auto committed = replacer.commit_next(); !committed) return committed;
    log::info("    Wrote {} entries", group.entries);
  }
  batch.clear();
  return replacer.sync_folders();
}

void warn_unreadable_file(const system::IoError& error) {
  log::warn("    Error while reading file, skipping it: {}", error.debug());
}

void warn_skipped_file(const FormatError& error) {
  using Kind = FormatError::Kind;
  switch (error.kind()) {
    case Kind::InvalidHeader:
      log::warn("    Error while reading file, skipping it: Header is invalid \"{}\"",
                error.text());
      return;
    case Kind::InvalidLine:
      log::warn("    Error while reading file, skipping it: Line is invalid \"{}\"", error.text());
      return;
    case Kind::InvalidFilename:
      log::warn("    Error while reading file, skipping it: Filename is invalid \"{}\"",
                error.text());
      return;
    case Kind::IoError: warn_unreadable_file(*error.source()); return;
    case Kind::SectionNotFound:
      log::warn("    Section {} not found: {}", error.text(), error.debug());
      return;
    case Kind::EmptyFile:
      log::warn("    Error while reading file, skipping it: File is empty");
      return;
    case Kind::BeraternummerNotFound:
      log::warn("    Error while reading file, skipping it: Beraternummer not found");
      return;
    case Kind::MandantennummerNotFound:
      log::warn("    Error while reading file, skipping it: Mandantennummer not found");
      return;
    case Kind::BewegungsdatenNotFound:
      log::warn("    Error while reading file, skipping it: Bewegungsdaten not found");
      return;
    case Kind::AbrechnungszeitraumNotFound:
      log::warn("    Error while reading file, skipping it: Abrechnungszeitraum not found");
      return;
    case Kind::SatzbeschreibungDiffers:
      log::warn(
          "    Error while reading file, skipping it: Satzbeschreibung {} differs from the one in "
          "{}",
          error.text(), error.earlier_file());
      return;
  }
}

}  // namespace common::formats
