// The few calls that differ between Windows and POSIX systems. Everything
// else in the tool uses std::filesystem and these functions only. The shared
// code is in platform.cc; platform_posix.cc and platform_win32.cc hold the
// rest, one of them built for each system.
//
// Error codes: an "OS code" is the system's own, errno on POSIX systems and a
// Windows error code (GetLastError) on Windows. The C library's errno values
// are a different set on Windows and never pass for OS codes.
#pragma once

#include <cstddef>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.h"

namespace common::platform {

ErrorKind kind_of_os_error(int code);
ErrorKind kind_of_errno(int code);
// The OS code that stands for an errno value, or nothing when there is none
// (on POSIX systems: the value itself).
std::optional<int> os_code_of_errno(int code);
// The OS code of the last failed system call.
int last_os_error_code();
// The system's text for an OS code, without a trailing line break.
std::string os_error_text(int code);

// A path from a UTF-8 name, never through a legacy code page. Ill-formed
// parts become U+FFFD on Windows; on POSIX systems the bytes stay as they are.
std::filesystem::path path_from_utf8(std::string_view utf8);
// The whole path as UTF-8, ill-formed parts replaced by U+FFFD: for display.
std::string path_to_utf8(const std::filesystem::path& path);

std::expected<std::filesystem::path, IoError> current_dir();

// The form of `path` to hand to the system. On Windows a path whose full
// form has 248 characters or more is given as that full, normalised form
// with the "\\?\" prefix ("\\?\UNC\" for a share), which the system takes
// past its 260-character limit; other paths and other systems keep `path`.
std::filesystem::path long_path(const std::filesystem::path& path);

// The type of a folder entry as the listing gives it: a link is a link,
// whatever it points to.
enum class EntryType { File, Folder, Link, Other };

struct FolderEntry {
  std::filesystem::path path;  // the folder's path joined with the entry's name
  EntryType type;
};

// The entries of one folder, without "." and "..", in the order the file
// system lists them.
class FolderListing {
 public:
  // Nothing when the folder cannot be opened or listed.
  static std::optional<FolderListing> open(const std::filesystem::path& folder);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  ~FolderListing();

  // The next entry; nothing at the end, and from an error on.
  std::optional<FolderEntry> next();

 private:
  struct State;  // the system's handle, one per system
  explicit FolderListing(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The last component of `path` as UTF-8, or nothing when there is none or it
// is not valid Unicode.
std::optional<std::string> file_name_utf8(const std::filesystem::path& path);
// The last component of `path` as UTF-8, ill-formed parts replaced by U+FFFD.
std::string file_name_lossy(const std::filesystem::path& path);

// Reads the whole file into `buffer` (replacing its content, reusing its
// capacity) with one read for a file whose size does not change meanwhile.
// Other programs may read, write, delete or rename the file meanwhile.
std::expected<void, IoError> read_file(const std::filesystem::path& path, std::string& buffer);

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
inline constexpr NativeHandle NO_HANDLE = nullptr;
#else
using NativeHandle = int;  // a file descriptor
inline constexpr NativeHandle NO_HANDLE = -1;
#endif

// What a file operation does when another program holds the file for a
// moment, as virus scanners and sync clients do on Windows: wait for it,
// about 3 seconds at most, or fail at once. Other systems never wait.
enum class IfHeld { Wait, Fail };

// A file opened for writing that the caller closes explicitly. Other programs
// may read it meanwhile.
class WritableFile {
 public:
  // Creates `path`, which must not exist yet (a link there is not followed).
  // It may be removed while it is open, also on Windows.
  static std::expected<WritableFile, IoError> create_new(const std::filesystem::path& path);
  // Creates `path` or truncates the file there.
  static std::expected<WritableFile, IoError> create_or_truncate(
      const std::filesystem::path& path, IfHeld if_held = IfHeld::Wait);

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
  // Creates `path`; an existing file fails when `must_be_new`, else is truncated.
  static std::expected<WritableFile, IoError> create(const std::filesystem::path& path,
                                                     bool must_be_new, IfHeld if_held);
  explicit WritableFile(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_;
};

// Fails with the reason when this process may not write to the file at `path`
// (on Windows also when the file has the read-only attribute, or another
// program holds it open without sharing).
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

// Standard output and standard error write bytes unchanged ("\n" stays "\n"
// on Windows too).
void use_binary_output();

// The local calendar time of `seconds` since the epoch.
std::tm local_time(std::time_t seconds);

}  // namespace common::platform
