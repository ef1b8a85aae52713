#include "common/formats/converter.h"

namespace common::formats {

std::optional<std::string> extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(file_name.substr(dot + 1));
}

void warn_skipped_file(const FormatError& error) { log::warn("{}", skip_warning(error)); }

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
