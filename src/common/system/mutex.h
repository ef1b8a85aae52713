// A mutex that clang's thread-safety analysis knows as a lock (std::mutex of
// libstdc++ carries no annotations), and the scoped lock that holds it and
// waits on a condition variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/system/thread_annotations.h"

namespace common::system {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds the mutex from construction to destruction; a wait lets it go while
// it sleeps and holds it again on return, so for the analysis it is held
// throughout.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void wait(std::condition_variable& wakeup) { wakeup.wait(lock_); }
  // False when `time` has passed without a wake-up.
  bool wait_for(std::condition_variable& wakeup, std::chrono::microseconds time) {
    return wakeup.wait_for(lock_, time) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace common::system
