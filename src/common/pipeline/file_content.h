// An input file's bytes, as the reading pass holds them and as the formats
// receive them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/system/io_error.h"

namespace common::pipeline {

// What reading an input file gave: its bytes, owned (the reading pass keeps
// them until the file is added), or why they could not be read.
using FileBytes = std::expected<std::string, system::IoError>;

// A view of a FileBytes as a format reads it, valid while that lives: the
// bytes, or the same failure.
using FileContent = std::expected<std::string_view, system::IoError>;

inline FileContent content_of(const FileBytes& bytes) {
  if (!bytes) return std::unexpected(bytes.error());
  return std::string_view(*bytes);
}

}  // namespace common::pipeline
