// Not a test binary: a write that breaks the locking rule on purpose. The
// test ThreadSafety.CheckFindsAnUnguardedWrite compiles it as the reading
// threads' code is checked and passes only when clang reports it, so the
// check cannot pass by checking nothing.
#include "common/system/mutex.h"
#include "common/system/thread_annotations.h"

namespace {

struct Counter {
  common::system::Mutex mutex;
  int count GUARDED_BY(mutex) = 0;

  void add_without_lock() { ++count; }
};

}  // namespace

int main() {
  Counter counter;
  counter.add_without_lock();
}
