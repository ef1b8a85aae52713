// POSIX terminals take UTF-8 bytes as they are, and a terminal window stays
// open after the program ends: nothing to wait for.
#include "common/console.h"

namespace common::console {

std::expected<void, IoError> write_text(std::FILE* stream, std::string_view text) {
  return write_bytes(stream, text);
}

void pause_if_own_window() {}

}  // namespace common::console
