// The path code that reads the same on every system.
#include "common/system/paths.h"

#include <system_error>

namespace common::system {

namespace fs = std::filesystem;

std::string file_name_lossy(const fs::path& path) { return path_to_utf8(path.filename()); }

std::expected<fs::path, IoError> current_dir() {
  std::error_code ec;
  auto path = fs::current_path(ec);
  if (ec) return std::unexpected(IoError::from_error_code(ec));
  return path;
}

}  // namespace common::system
