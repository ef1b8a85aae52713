#include "common/system/process.h"

#include <windows.h>

namespace common::system {

unsigned long process_id() { return ::GetCurrentProcessId(); }

std::tm local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_s(&tm, &seconds);
  return tm;
}

}  // namespace common::system
