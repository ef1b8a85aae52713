// Reading and writing files, and putting them in place. The shared code is
// in files.cc, built on the calls of native_files.h; posix/files.cc and
// win32/files.cc hold the rest, one of them built for each system. Every
// path goes to the system through long_path (paths.h). Each call is one try:
// on Windows a file that another program holds fails with
// ErrorKind::FileHeld, which the patient disk waits for (patience.h).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/system/file_stamp.h"
#include "common/system/handle.h"
#include "common/system/io_error.h"

namespace common::system {

// Reads the whole file into `buffer` (replacing its content, reusing its
// capacity) with one read for a file whose size does not change meanwhile.
// Other programs may read, write, delete or rename the file meanwhile; what
// the read saw of the file tells whether they wrote to it. A regular file
// that ends before the size it had when it was opened fails with
// ErrorKind::UnexpectedEof (transient_error.h counts it as transient:
// reading the file again from its start sees its new size). A regular file
// larger than MAX_READ_SIZE is not read: it fails with too_large_to_read
// (read_limit.h), and `buffer` stays empty.
std::expected<FileRead, IoError> read_file(const std::filesystem::path& path, std::string& buffer);

// A file opened for writing that the caller closes explicitly. Other programs
// may read it meanwhile.
class WritableFile {
 public:
  // Creates `path`, which must not exist yet (a link there is not followed).
  // It may be removed while it is open, also on Windows.
  static std::expected<WritableFile, IoError> create_new(const std::filesystem::path& path);
  // Creates `path` or truncates the file there.
  static std::expected<WritableFile, IoError> create_or_truncate(const std::filesystem::path& path);

  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  ~WritableFile();

  // Writes `bytes`, dropping from their front what is written: after a
  // failure they are what is left to write.
  std::expected<void, IoError> write_rest(std::string_view& bytes);
  // Writes `parts` one after the other, in as few system calls as they
  // allow, dropping from their front what is written: after a failure they
  // are what is left to write, the first of them cut where the write stopped.
  std::expected<void, IoError> write_parts(std::span<std::string_view>& parts);
  // Asks the system to start writing the file's bytes to storage and returns
  // at once, so that a later sync() of several files overlaps their writes.
  // A hint only: nothing happens where the system has no such call.
  void start_write_back();
  // Returns once the file's bytes are on stable storage.
  std::expected<void, IoError> sync();
  std::expected<void, IoError> close();

 private:
  // Creates `path`; an existing file fails when `must_be_new`, else is truncated.
  static std::expected<WritableFile, IoError> create(const std::filesystem::path& path,
                                                     bool must_be_new);
  explicit WritableFile(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_;
};

// Whether an entry is at `path`. A folder on the way that is missing means
// nothing is there; any other failure is the lookup's. A link that points
// nowhere counts as nothing there on POSIX systems, which follow it, and as
// there on Windows, which looks at the link itself.
std::expected<bool, IoError> entry_exists(const std::filesystem::path& path);

// The permissions of the regular file at `path` itself (a link is not
// followed); nothing where no entry, or an entry of another type, is there.
std::expected<std::optional<std::filesystem::perms>, IoError> file_permissions(
    const std::filesystem::path& path);

// Gives the file at `path` these permissions (on Windows only the read-only
// attribute follows them).
std::expected<void, IoError> set_permissions(const std::filesystem::path& path,
                                             std::filesystem::perms permissions);

// Fails with the reason when this process may not write to the file at `path`
// (on Windows also when the file has the read-only attribute, or another
// program holds it open without sharing).
std::expected<void, IoError> check_writable(const std::filesystem::path& path);

// Replaces `to` by `from`; a link at `to` is replaced, not followed. On
// Windows the move is written through to storage before it returns.
std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

// Removes the file at `path` if it is there; never fails.
void remove_file(const std::filesystem::path& path);

// Makes the entries of `folder` (names created or renamed there) durable. On
// Windows rename_over already is, and this does nothing.
std::expected<void, IoError> sync_folder(const std::filesystem::path& folder);

}  // namespace common::system
