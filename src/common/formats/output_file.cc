#include "common/formats/output_file.h"

#include <system_error>

#include "common/platform.h"

namespace common::formats {

namespace fs = std::filesystem;

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary += ".tmp";
  return temporary;
}

namespace {

std::expected<void, IoError> write_parts(const fs::path& path,
                                         std::span<const std::string_view> parts) {
  auto file = platform::WritableFile::create_new(path);
  if (!file && file.error().kind() == ErrorKind::AlreadyExists) {
    std::error_code ignored;
    fs::remove(path, ignored);  // left over from an interrupted run
    file = platform::WritableFile::create_new(path);
  }
  if (!file) return std::unexpected(file.error());
  for (const auto part : parts) {
    if (auto written = file->write(part); !written) return written;
  }
  return file->close();
}

}  // namespace

std::expected<void, IoError> replace_file(const fs::path& target,
                                          std::span<const std::string_view> parts) {
  // An earlier file is replaced only where it could be overwritten: a file
  // made read-only (say, one already imported) stays and the write fails.
  // The new file keeps the earlier one's permissions.
  std::error_code status_error;
  const fs::file_status earlier = fs::symlink_status(target, status_error);
  if (!status_error && fs::is_regular_file(earlier)) {
    if (auto writable = platform::check_writable(target); !writable) return writable;
  }
  const fs::path temporary = temporary_path_for(target);
  auto written = write_parts(temporary, parts);
  if (written && !status_error && fs::is_regular_file(earlier)) {
    std::error_code ignored;  // the umask's permissions are the fallback
    fs::permissions(temporary, earlier.permissions(), ignored);
  }
  if (written) written = platform::rename_over(temporary, target);
  if (!written) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return written;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

}  // namespace common::formats
