// POSIX terminals take UTF-8 bytes as they are, and a terminal window stays
// open after the program ends: nothing to wait for.
#include "common/system/console.h"

namespace common::system::console {

std::expected<void, IoError> write_text(std::FILE* stream, std::string_view text) {
  return write_bytes(stream, text);
}

void use_binary_output() {}

void pause_if_own_window(Pause) {}

}  // namespace common::system::console
