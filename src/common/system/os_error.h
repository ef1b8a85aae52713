// The operating system's own error codes, "OS codes": errno on POSIX systems,
// a Windows error code (GetLastError) on Windows. The C library's errno
// values are a different set on Windows and never pass for OS codes.
// posix/posix_error.cc and win32/windows_error.cc define what differs.
#pragma once

#include <optional>
#include <string>

#include "common/system/error_kind.h"

namespace common::system {

ErrorKind kind_of_os_error(int code);
ErrorKind kind_of_errno(int code);
// The OS code that stands for an errno value, or nothing when there is none
// (on POSIX systems: the value itself).
std::optional<int> os_code_of_errno(int code);
// The OS code of the last failed system call.
int last_os_error_code();
// The system's text for an OS code, without a trailing line break.
std::string os_error_text(int code);

}  // namespace common::system
