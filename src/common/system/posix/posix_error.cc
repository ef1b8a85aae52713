// POSIX systems: errno is the OS code.
#include <cerrno>
#include <system_error>

#include "common/system/os_error.h"

namespace common::system {

ErrorKind kind_of_os_error(int code) { return kind_of_errno(code); }

std::optional<int> os_code_of_errno(int code) { return code; }

int last_os_error_code() { return errno; }

std::string os_error_text(int code) { return std::system_category().message(code); }

}  // namespace common::system
