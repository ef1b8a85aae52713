#include "common/system/patience.h"

#include <thread>

namespace common::system {

Patience::Patience(Sleep sleep) : sleep_(std::move(sleep)) {}

Patience& patience() {
  static Patience process_patience(
      [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
  return process_patience;
}

}  // namespace common::system
