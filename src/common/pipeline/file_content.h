// An input file's bytes, as the reading pass holds them and as the formats
// receive them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/system/error_kind.h"
#include "common/system/io_error.h"
#include "common/system/read_limit.h"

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
// run goes on, as the next files may well fit.
inline system::IoError out_of_memory() {
  return system::IoError::with_message(system::ErrorKind::OutOfMemory,
                                       "there was not enough memory to read it");
}
inline bool is_out_of_memory(const system::IoError& error) {
  // A system call that fails for want of memory comes with its code.
  return error.kind() == system::ErrorKind::OutOfMemory && error.os_code() == 0;
}

// A file beyond what a run takes on: larger than any input file
// (system::too_large_to_read) or more than the memory holds
// (out_of_memory). The reading pass skips it with its reason, the failure's
// display, and names it.
inline bool is_beyond_limits(const system::IoError& error) {
  return system::is_too_large_to_read(error) || is_out_of_memory(error);
}

}  // namespace common::pipeline
