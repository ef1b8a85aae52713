#include "common/system/transient_error.h"

namespace common::system {

bool is_transient(const IoError& error) {
  // read_file reports a file that ends short of its size as UnexpectedEof:
  // a file server that answers a read with 0 bytes too early does that.
  if (error.kind() == ErrorKind::UnexpectedEof) return true;
  return error.os_code() != 0 && is_transient_os_error(error.os_code());
}

}  // namespace common::system
