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
  // Asks the system to start writing the file's bytes to storage and returns
  // at once, so that a later sync() of several files overlaps their writes.
  // A hint only: nothing happens where the system has no such call.
  void start_write_back();
  // Returns once the file's bytes are on stable storage.
  std::expected<void, IoError> sync();
  std::expected<void, IoError> close();

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  int fd_;
};

// Fails with the reason when this process may not write to the file at `path`.
std::expected<void, IoError> check_writable(const std::filesystem::path& path);

// Replaces `to` by `from`; a link at `to` is replaced, not followed. On
// Windows the move is written through to storage before it returns.
std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

// Makes the entries of `folder` (names created or renamed there) durable. On
// Windows rename_over already is, and this does nothing.
std::expected<void, IoError> sync_folder(const std::filesystem::path& folder);

// The process's id, unique among the processes running now.
unsigned long process_id();

// Standard output writes bytes unchanged ("\n" stays "\n" on Windows too).
void use_binary_stdout();

}  // namespace common::platform
