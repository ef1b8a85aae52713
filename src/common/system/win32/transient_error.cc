// Windows: the system error codes of a network drive or share that stumbled.
// Codes, names and texts from "System Error Codes (0-499)", "(500-999)" and
// "(1000-1299)" in the Windows documentation (learn.microsoft.com, Win32
// "Debug" section). Wine gives a Windows program on a Linux share the codes
// marked "Wine" for that share's errno; it passes EAGAIN on as a sharing
// violation, which the files report as a file held (ErrorKind::FileHeld)
// and the patience waits for with its own budget (patience.h).
#include <windows.h>

#include "common/system/transient_error.h"

namespace common::system {

bool is_transient_os_error(int code) {
  switch (code) {
    case ERROR_NOT_READY:            // 21 "The device is not ready." (a drive, also a
                                     //    network or removable one, that does not answer
                                     //    yet; Wine: EIO of a read, write or sync)
    case ERROR_GEN_FAILURE:          // 31 "A device attached to the system is not
                                     //    functioning." (Wine: ETIMEDOUT, ECONNRESET,
                                     //    ENOTCONN, EHOSTDOWN, ENETDOWN and any errno it
                                     //    has no code for)
    case ERROR_REM_NOT_LIST:         // 51 "Windows cannot find the network path."
    case ERROR_BAD_NETPATH:          // 53 "The network path was not found."
    case ERROR_NETWORK_BUSY:         // 54 "The network is busy."
    case ERROR_DEV_NOT_EXIST:        // 55 "The specified network resource or device is
                                     //    no longer available."
    case ERROR_UNEXP_NET_ERR:        // 59 "An unexpected network error occurred."
    case ERROR_NETNAME_DELETED:      // 64 "The specified network name is no longer
                                     //    available."
    case ERROR_SEM_TIMEOUT:          // 121 "The semaphore timeout period has expired."
                                     //    (an SMB request that timed out)
    case ERROR_VC_DISCONNECTED:      // 240 "The session was canceled."
    case ERROR_NOACCESS:             // 998 "Invalid access to memory location." (Wine: EIO
                                     //    of an open, a create, a listing or a rename;
                                     //    Windows gives it only for a buffer the program
                                     //    does not own, which the tool never passes)
    case ERROR_NETWORK_UNREACHABLE:  // 1231 "The network location cannot be reached."
    case ERROR_HOST_UNREACHABLE:     // 1232 "The remote system is not reachable by the
                                     //    transport."
    case ERROR_CONNECTION_ABORTED:   // 1236 "The network connection was aborted by the
                                     //    local system."
      return true;
    default: return false;
  }
}

}  // namespace common::system
