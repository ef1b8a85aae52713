#include "common/system/console.h"

#include <cerrno>

namespace common::system::console {

std::expected<void, IoError> write_bytes(std::FILE* stream, std::string_view bytes) {
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  if (written && std::fflush(stream) == 0) return {};
  const int code = errno;
  std::clearerr(stream);
  return std::unexpected(IoError::from_errno(code));
}

bool should_pause(const ConsoleFacts& facts) {
  return facts.attached_processes == 1 && facts.window_visible && !facts.streams_redirected;
}

}  // namespace common::system::console
