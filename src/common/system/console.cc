#include "common/system/console.h"

namespace common::system::console {

bool should_pause(const ConsoleFacts& facts) {
  return facts.attached_processes == 1 && facts.window_visible && !facts.streams_redirected;
}

}  // namespace common::system::console
