// POSIX terminals take UTF-8 bytes as they are, and a terminal window stays
// open after the program ends: nothing to wait for.
#include <unistd.h>

#include <cerrno>

#include "common/system/console.h"

namespace common::system::console {

std::expected<void, IoError> write_text(std::FILE* stream, std::string_view text) {
  // Written past the stream's buffer, so that a block is one write rather
  // than the buffer's size at a time.
  if (std::fflush(stream) != 0) {
    const int code = errno;
    std::clearerr(stream);
    return std::unexpected(IoError::from_errno(code));
  }
  const int descriptor = ::fileno(stream);
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void use_binary_output() {}

void pause_if_own_window(Pause) {}

}  // namespace common::system::console
