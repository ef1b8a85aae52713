#include "common/system/transient_error.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace common::system {
namespace {

TEST(TransientError, TellsTheNetworkCodesFromTheAnswersOfAServerThatWorks) {
  struct Case {
    DWORD code;
    bool transient;
  };
  const Case cases[] = {
      {ERROR_NOT_READY, true},
      {ERROR_GEN_FAILURE, true},
      {ERROR_REM_NOT_LIST, true},
      {ERROR_BAD_NETPATH, true},
      {ERROR_NETWORK_BUSY, true},
      {ERROR_DEV_NOT_EXIST, true},
      {ERROR_UNEXP_NET_ERR, true},
      {ERROR_NETNAME_DELETED, true},
      {ERROR_SEM_TIMEOUT, true},
      {ERROR_VC_DISCONNECTED, true},
      {ERROR_NETWORK_UNREACHABLE, true},
      {ERROR_HOST_UNREACHABLE, true},
      {ERROR_CONNECTION_ABORTED, true},
      {ERROR_NOACCESS, true},
      // A server that answers: nothing to wait for.
      {ERROR_FILE_NOT_FOUND, false},
      {ERROR_PATH_NOT_FOUND, false},
      {ERROR_ACCESS_DENIED, false},
      {ERROR_FILENAME_EXCED_RANGE, false},
      {ERROR_DISK_FULL, false},
      {ERROR_HANDLE_DISK_FULL, false},
      {ERROR_WRITE_PROTECT, false},
      {ERROR_INVALID_NAME, false},
      {ERROR_ALREADY_EXISTS, false},
      // Another program holding the file has its own, shorter patience.
      {ERROR_SHARING_VIOLATION, false},
      {ERROR_LOCK_VIOLATION, false},
  };
  for (const auto& c : cases) {
    const int code = static_cast<int>(c.code);
    SCOPED_TRACE(IoError::from_os(code).debug());
    EXPECT_EQ(is_transient_os_error(code), c.transient);
    EXPECT_EQ(is_transient(IoError::from_os(code)), c.transient);
  }
}

}  // namespace
}  // namespace common::system
