#include "common/system/transient_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace common::system {
namespace {

TEST(TransientError, TellsTheNetworkCodesFromTheAnswersOfAServerThatWorks) {
  struct Case {
    int code;
    bool transient;
  };
  const Case cases[] = {
      {EIO, true},       {ETIMEDOUT, true},    {ECONNRESET, true},  {ECONNABORTED, true},
      {ENOTCONN, true},  {ENETDOWN, true},     {ENETUNREACH, true}, {ENETRESET, true},
      {EHOSTDOWN, true}, {EHOSTUNREACH, true}, {ESTALE, true},      {EAGAIN, true},
      {EACCES, false},   {EPERM, false},       {ENOENT, false},     {ENAMETOOLONG, false},
      {ENOSPC, false},   {EDQUOT, false},      {EROFS, false},      {EISDIR, false},
      {ENOTDIR, false},  {EEXIST, false},      {EINVAL, false},     {EFBIG, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(IoError::from_os(c.code).debug());
    EXPECT_EQ(is_transient_os_error(c.code), c.transient);
    EXPECT_EQ(is_transient(IoError::from_os(c.code)), c.transient);
  }
}

}  // namespace
}  // namespace common::system
