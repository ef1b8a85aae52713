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
  const fs::path temporary = temporary_path_for(target);
  auto written = write_parts(temporary, parts);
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
