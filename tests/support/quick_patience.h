// The patience of test disks: it waits as the real one does, but adds the
// waits up instead of sleeping, so no test sleeps for real.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include "common/system/patience.h"

namespace test_support {

class QuickPatience {
 public:
  QuickPatience()
      : patience_([this](std::chrono::milliseconds wait) {
          waited_ms_ += wait.count();
          ++waits_;
        }) {}

  common::system::Patience& get() { return patience_; }
  std::chrono::milliseconds waited() const { return std::chrono::milliseconds(waited_ms_.load()); }
  std::size_t waits() const { return waits_.load(); }

 private:
  std::atomic<long long> waited_ms_{0};
  std::atomic<std::size_t> waits_{0};
  common::system::Patience patience_;
};

}  // namespace test_support
