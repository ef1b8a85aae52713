#include "common/system/read_limit.h"

#include <fmt/format.h>

namespace common::system {

IoError too_large_to_read(long long size) {
  return IoError::with_message(
      ErrorKind::FileTooLarge,
      fmt::format("it has {} bytes; files of more than {} bytes ({} MiB) are not read", size,
                  MAX_READ_SIZE, MAX_READ_SIZE >> 20));
}

bool is_too_large_to_read(const IoError& error) {
  // A file the system itself finds too large (EFBIG) comes with its code.
  return error.kind() == ErrorKind::FileTooLarge && error.os_code() == 0;
}

}  // namespace common::system
