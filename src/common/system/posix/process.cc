#include "common/system/process.h"

#include <unistd.h>

namespace common::system {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::tm local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace common::system
