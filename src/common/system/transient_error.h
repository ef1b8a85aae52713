// Failures that pass: the error codes with which a network or a file server
// says that it stumbled for a moment (a request lost or timed out, a
// connection dropped and made again). A call that fails with one of them is
// worth another try; patience.h says how long. Each system's table, with
// the documentation each code comes from, is in posix/transient_error.cc and
// win32/transient_error.cc.
//
// Never transient, whatever the system: permission denied, not found, a name
// too long, a full disk, a read-only medium. Those answers come from a server
// that works, and asking again gives the same answer.
#pragma once

#include "common/system/io_error.h"

namespace common::system {

// True when the OS code is one of the system's codes for a moment's fault of
// the network or the file server.
bool is_transient_os_error(int code);

// True when `error` may pass if the call is made again: a transient OS code,
// or a read that ended before the size the file had when it was opened.
bool is_transient(const IoError& error);

}  // namespace common::system
