#include "common/pipeline/read_ahead.h"

#include <algorithm>
#include <thread>

namespace common::pipeline {

std::size_t ReadAheadLimits::quick_readers() {
  // The parser works on the first processor.
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(processors - 1, 1, READERS);
}

}  // namespace common::pipeline
