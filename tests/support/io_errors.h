// Failures for the tests' disks to make a call fail with: of a kind, when
// what matters is the kind and no OS code stands behind it (made as the
// system layer makes its own, such as a read that ended short of the file's
// size), and the codes with which the system at hand says that a file server
// stumbled, so that the same tests run on every system.
#pragma once

#include <cerrno>

#include <string>

#include "common/system/error_kind.h"
#include "common/system/io_error.h"

namespace test_support {

// A failure of `kind`, its message the kind's name.
inline common::system::IoError failure_of_kind(common::system::ErrorKind kind) {
  return common::system::IoError::with_message(kind, std::string(common::system::kind_name(kind)));
}

// How a file server stumbles, each as the system at hand tells it: on POSIX
// systems the errno a network file system gives, on Windows the error code
// of a share (both tables in system/*/transient_error.cc; the Windows codes
// by number, as <windows.h> would bring its min and max macros along).
enum class Hiccup {
  Io,            // EIO; "An unexpected network error occurred."
  TimedOut,      // ETIMEDOUT; "The semaphore timeout period has expired."
  Reset,         // ECONNRESET; "The specified network name is no longer available."
  HostDown,      // EHOSTDOWN; "The remote system is not reachable by the transport."
  Stale,         // ESTALE; "The specified network resource or device is no longer available."
  NotConnected,  // ENOTCONN; "The session was canceled."
  NetworkReset,  // ENETRESET; "The network connection was aborted by the local system."
};

// The system's code for `how`.
inline int hiccup_code(Hiccup how) {
  switch (how) {
#ifdef _WIN32
    case Hiccup::Io: return 59;              // ERROR_UNEXP_NET_ERR
    case Hiccup::TimedOut: return 121;       // ERROR_SEM_TIMEOUT
    case Hiccup::Reset: return 64;           // ERROR_NETNAME_DELETED
    case Hiccup::HostDown: return 1232;      // ERROR_HOST_UNREACHABLE
    case Hiccup::Stale: return 55;           // ERROR_DEV_NOT_EXIST
    case Hiccup::NotConnected: return 240;   // ERROR_VC_DISCONNECTED
    case Hiccup::NetworkReset: return 1236;  // ERROR_CONNECTION_ABORTED
#else
    case Hiccup::Io: return EIO;
    case Hiccup::TimedOut: return ETIMEDOUT;
    case Hiccup::Reset: return ECONNRESET;
    case Hiccup::HostDown: return EHOSTDOWN;
    case Hiccup::Stale: return ESTALE;
    case Hiccup::NotConnected: return ENOTCONN;
    case Hiccup::NetworkReset: return ENETRESET;
#endif
  }
  return 0;
}

inline common::system::IoError hiccup(Hiccup how = Hiccup::Io) {
  return common::system::IoError::from_os(hiccup_code(how));
}

// A file that another program holds, as the files report it on Windows
// (ERROR_SHARING_VIOLATION); on other systems no file call reports one, and
// the patient disk waits for it all the same.
inline common::system::IoError held_file() { return common::system::IoError::held(32); }

}  // namespace test_support
