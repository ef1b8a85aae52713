// The few calls that differ between Windows and POSIX systems. Everything
// else in the tool uses std::filesystem and these functions only.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.h"

namespace common::platform {

ErrorKind kind_of_os_error(int code);

std::expected<std::filesystem::path, IoError> current_dir();

// The last component of `path` as UTF-8, or nothing when there is none or it
// is not valid Unicode.
std::optional<std::string> file_name_utf8(const std::filesystem::path& path);
// The last component of `path` as UTF-8, ill-formed parts replaced by U+FFFD.
std::string file_name_lossy(const std::filesystem::path& path);

// Reads the whole file into `buffer` (replacing its content, reusing its
// capacity) with one read for a file whose size does not change meanwhile.
std::expected<void, IoError> read_file(const std::filesystem::path& path, std::string& buffer);

// A file opened for writing that the caller closes explicitly.
class WritableFile {
 public:
  // Creates `path`, which must not exist yet (a link there is not followed).
  static std::expected<WritableFile, IoError> create_new(const std::filesystem::path& path);
  // Creates `path` or truncates the file there.
  static std::expected<WritableFile, IoError> create_or_truncate(const std::filesystem::path& path);

  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  ~WritableFile();

  std::expected<void, IoError> write(std::string_view bytes);
  std::expected<void, IoError> close();

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  int fd_;
};

// Fails with the reason when this process may not write to the file at `path`.
std::expected<void, IoError> check_writable(const std::filesystem::path& path);

// Replaces `to` by `from`; a link at `to` is replaced, not followed.
std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

// Standard output writes bytes unchanged ("\n" stays "\n" on Windows too).
void use_binary_stdout();

}  // namespace common::platform
