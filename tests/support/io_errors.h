// Failures for the tests' disks to make a call fail with, when what matters
// is the kind of failure and no OS code stands behind it: made as the system
// layer makes its own, such as a read that ended short of the file's size.
#pragma once

#include <string>

#include "common/system/error_kind.h"
#include "common/system/io_error.h"

namespace test_support {

// A failure of `kind`, its message the kind's name.
inline common::system::IoError failure_of_kind(common::system::ErrorKind kind) {
  return common::system::IoError::with_message(kind, std::string(common::system::kind_name(kind)));
}

}  // namespace test_support
