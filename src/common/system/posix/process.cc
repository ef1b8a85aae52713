#include "common/system/process.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace common::system {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_is_running(unsigned long id) {
  // No process has the id 0 or one beyond pid_t; kill(0, ...) would ask
  // about this process's own group instead.
  if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 only asks: ESRCH says no such process; EPERM, one of another
  // user. A zombie still answers, and counts as running.
  if (::kill(static_cast<pid_t>(id), 0) == 0) return true;
  return errno != ESRCH;
}

std::tm local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace common::system
