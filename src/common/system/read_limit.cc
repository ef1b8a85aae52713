#include "common/system/read_limit.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace common::system {

IoError too_large_to_read(long long size) {
  return IoError::with_message(ErrorKind::FileTooLarge, fmt::format("{} bytes", size));
}

std::optional<long long> size_too_large_to_read(const IoError& error) {
  // A file the system itself finds too large (EFBIG) comes with its code.
  if (error.kind() != ErrorKind::FileTooLarge || error.os_code() != 0) return std::nullopt;
  const std::string text = error.display();
  long long size = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (failed != std::errc() || std::string_view(end, text.data() + text.size()) != " bytes") {
    return std::nullopt;
  }
  return size;
}

}  // namespace common::system
