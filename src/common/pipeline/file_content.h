// An input file's bytes, as the reading pass holds them and as the formats
// receive them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/system/error_kind.h"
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

// The failure of a file whose bytes, or what its format makes of them, did
// not fit in memory: the read-ahead drops what it had of the file, and the
// reading pass skips it and goes on, as the next files may well fit.
inline system::IoError out_of_memory() {
  return system::IoError::with_message(system::ErrorKind::OutOfMemory, "not enough memory");
}
inline bool is_out_of_memory(const system::IoError& error) {
  // A system call that fails for want of memory comes with its code.
  return error.kind() == system::ErrorKind::OutOfMemory && error.os_code() == 0;
}

}  // namespace common::pipeline
