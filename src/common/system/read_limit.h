// The largest file a run reads whole, and the failure of a read of a larger
// one.
#pragma once

#include <optional>

#include "common/system/io_error.h"

namespace common::system {

// A file larger than this is not read: read_file (files.h) fails with
// too_large_to_read as soon as the file's size is known from its open
// handle, before it takes memory for a byte of it. No Agenda export or
// LODAS import file comes near it: a month of absences or payroll records
// of a large client is a few MiB. A larger file with their ending below the
// start folder is something else (a backup, a database dump), and read
// whole it would take its size in memory, or more than there is.
inline constexpr long long MAX_READ_SIZE = 256LL << 20;  // 256 MiB

// The failure of a read of a file of `size` bytes, more than MAX_READ_SIZE:
// FileTooLarge, "`size` bytes".
IoError too_large_to_read(long long size);
// The size that too_large_to_read carries; nothing for any other failure.
std::optional<long long> size_too_large_to_read(const IoError& error);

}  // namespace common::system
