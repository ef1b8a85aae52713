// POSIX systems: a file's inode number.
#include "support/file_identity.h"

#include <sys/stat.h>

namespace test_support {

std::optional<std::uint64_t> file_identity(const std::filesystem::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_ino);
}

}  // namespace test_support
