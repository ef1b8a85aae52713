// The signals are blocked in every thread (threads inherit the mask of the
// thread that starts them, and this runs before any other starts) and taken
// by one thread of their own with sigwait(). Its clean-up is thus ordinary
// code, not a signal handler, and may take locks and allocate.
#include "common/system/interruption.h"

#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <system_error>
#include <thread>

#include "common/system/gathered_output.h"
#include "common/system/temporary_files.h"

namespace common::system::interruption {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

bool ignored(int signal) {
  struct sigaction action = {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Ends the process by `signal`'s default action, as if it had never been
// blocked.
[[noreturn]] void end_by(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of each ends the process
}

[[noreturn]] void watch(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  temporary_files::remove_all_and_keep_locked();
  // The log gathered so far is shown, as each line was before it came to be
  // gathered. A reader that went away with the same signal makes the write
  // fail rather than end the process by SIGPIPE first.
  sigset_t pipe;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  (void)standard_output().write_out();
  end_by(signal);
}

}  // namespace

void stop_cleanly() {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int signal : STOP_SIGNALS) {
    if (!ignored(signal)) ::sigaddset(&signals, signal);
  }
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
  try {
    std::thread(watch, signals).detach();
  } catch (const std::system_error&) {
    // No thread to take the signals: they keep their default action.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

}  // namespace common::system::interruption
