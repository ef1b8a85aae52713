// POSIX systems: the errno values of a network file system (CIFS, NFS, a
// FUSE mount) that stumbled. Texts and meanings from errno(3) and POSIX.1-2017
// <errno.h>; where a file system gives it, the manual page named.
#include <cerrno>

#include "common/system/transient_error.h"

namespace common::system {

bool is_transient_os_error(int code) {
  switch (code) {
    case EIO:           // "Input/output error": read(2), open(2); cifs and nfs(5)
                        // answer a request that failed on the way with it
    case ETIMEDOUT:     // "Connection timed out": nfs(5) soft mounts, cifs
    case ECONNRESET:    // "Connection reset by peer"
    case ECONNABORTED:  // "Software caused connection abort"
    case ENOTCONN:      // "Transport endpoint is not connected": a FUSE or
                        // cifs mount whose server went away
    case ENETDOWN:      // "Network is down"
    case ENETUNREACH:   // "Network is unreachable"
    case ENETRESET:     // "Network dropped connection on reset"
    case EHOSTDOWN:     // "Host is down": cifs while it reconnects
    case EHOSTUNREACH:  // "No route to host"
    case ESTALE:        // "Stale file handle": nfs(5), after the server restarted
    case EAGAIN:        // "Resource temporarily unavailable": errno(3) says
                        // "try again later"
      return true;
    default: return false;
  }
}

}  // namespace common::system
