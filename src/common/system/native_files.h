// The handful of system calls that files.cc builds its shared code on.
// posix/files.cc and win32/files.cc each define them for their system;
// nothing outside the system layer includes this header.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/system/file_stamp.h"
#include "common/system/handle.h"
#include "common/system/io_error.h"

namespace common::system::native {

// A handle for reading `path`, or NO_HANDLE with the OS code set. Other
// programs may go on reading, writing, deleting or renaming the file.
NativeHandle open_for_reading(const std::filesystem::path& path);
// Opens `path` for writing: created, and failing when it exists if
// `must_be_new`, else created or truncated. Other programs may read it.
NativeHandle open_for_writing(const std::filesystem::path& path, bool must_be_new);
// Bytes read or written, or -1 with the OS code set.
long long read_some(NativeHandle handle, char* data, std::size_t size);
long long write_some(NativeHandle handle, const char* data, std::size_t size);
// Writes from `parts`, one after the other, in one call: the bytes written,
// or -1 with the OS code set. `parts` is not empty.
long long write_parts(NativeHandle handle, std::span<const std::string_view> parts);
bool close_handle(NativeHandle handle);
// The size and last-write time of the file behind `handle`; its size is -1
// for anything but a regular file, and both stay at their defaults when the
// system cannot tell them.
FileStamp stamp_of(NativeHandle handle);
// True when the last failed read or write was cut short by a signal and is
// to be repeated.
bool interrupted();
// The failure of the last call above that failed: the system's error, of
// kind FileHeld where it means that another program holds the file.
IoError last_failure();

}  // namespace common::system::native
