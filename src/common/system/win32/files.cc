// Windows: files through the Windows API, past 260 characters through
// long_path, with a moment's patience for a file another program holds.
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/system/files.h"
#include "common/system/native_files.h"
#include "common/system/paths.h"

namespace common::system {

namespace fs = std::filesystem;

namespace {

constexpr DWORD MAX_CHUNK = 1u << 30;

// Virus scanners, the search indexer and sync clients open a file for a
// moment right after it is written or while it is read. A call that fails
// for that reason is repeated with a growing pause, about 3 seconds in all;
// then its failure stands. `attempt` returns whether it succeeded and leaves
// the system's error code of a failure; `held` tells whether that code means
// another program holds the file.
template <typename Attempt, typename Held>
bool retry_while_held(Attempt&& attempt, Held&& held) {
  constexpr DWORD FIRST_PAUSE_MS = 10;
  constexpr DWORD LONGEST_PAUSE_MS = 500;
  constexpr DWORD PATIENCE_MS = 3000;
  DWORD pause = FIRST_PAUSE_MS;
  for (DWORD waited = 0;; waited += pause, pause = std::min(2 * pause, LONGEST_PAUSE_MS)) {
    if (attempt()) return true;
    if (waited >= PATIENCE_MS || !held(::GetLastError())) return false;
    ::Sleep(pause);
  }
}

bool is_sharing_conflict(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

NativeHandle open_file(const fs::path& path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = FILE_ATTRIBUTE_NORMAL, IfHeld if_held = IfHeld::Wait) {
  const fs::path system_path = long_path(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  retry_while_held(
      [&] {
        handle =
            ::CreateFileW(system_path.c_str(), access, share, nullptr, disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      [&](DWORD code) { return if_held == IfHeld::Wait && is_sharing_conflict(code); });
  return handle == INVALID_HANDLE_VALUE ? NO_HANDLE : handle;
}

// A file that only this tool reads may be open in another program, also for
// writing, as a spreadsheet program keeps the file it shows; the tool reads
// what was last saved.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A lookup's error that means no entry is there: the entry, or a folder on
// its way, is missing.
bool means_nothing_there(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool is_read_only(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace

namespace native {

NativeHandle open_for_reading(const fs::path& path) {
  return open_file(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
}

NativeHandle open_for_writing(const fs::path& path, bool must_be_new, IfHeld if_held) {
  // A new file is a temporary one, which a clean stop removes while it is open.
  const DWORD share = must_be_new ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
  return open_file(path, GENERIC_WRITE, share, must_be_new ? CREATE_NEW : CREATE_ALWAYS,
                   FILE_ATTRIBUTE_NORMAL, if_held);
}

long long read_some(NativeHandle handle, char* data, std::size_t size) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAX_CHUNK));
  return ::ReadFile(handle, data, wanted, &got, nullptr) ? static_cast<long long>(got) : -1;
}

long long write_some(NativeHandle handle, const char* data, std::size_t size) {
  DWORD written = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAX_CHUNK));
  const bool done =
      retry_while_held([&] { return ::WriteFile(handle, data, wanted, &written, nullptr) != 0; },
                       is_sharing_conflict);
  return done ? static_cast<long long>(written) : -1;
}

long long write_parts(NativeHandle handle, std::span<const std::string_view> parts) {
  if (parts.size() == 1) return write_some(handle, parts[0].data(), parts[0].size());
  // WriteFileGather takes only whole pages of an unbuffered file: the parts
  // are joined instead, a few megabytes at a time, and written in one call.
  constexpr std::size_t JOIN_LIMIT = std::size_t{4} << 20;
  std::string joined;
  for (const std::string_view part : parts) {
    if (joined.size() + part.size() > JOIN_LIMIT) {
      if (joined.empty()) return write_some(handle, part.data(), part.size());
      break;
    }
    joined += part;
  }
  return write_some(handle, joined.data(), joined.size());
}

bool close_handle(NativeHandle handle) { return ::CloseHandle(handle) != 0; }

FileStamp stamp_of(NativeHandle handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
    return {};
  }
  const auto join = [](DWORD high, DWORD low) {
    return static_cast<long long>((static_cast<unsigned long long>(high) << 32) | low);
  };
  const bool regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // The last-write time counts 100-nanosecond steps.
  return {regular ? join(info.nFileSizeHigh, info.nFileSizeLow) : -1,
          join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

bool interrupted() { return false; }

}  // namespace native

void WritableFile::start_write_back() {}

std::expected<void, IoError> WritableFile::sync() {
  if (!::FlushFileBuffers(handle_)) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<bool, IoError> entry_exists(const fs::path& path) {
  // The attributes are those of a link itself, which replacing the file
  // replaces.
  if (::GetFileAttributesW(long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  if (means_nothing_there(::GetLastError())) return false;
  return std::unexpected(IoError::last_os_error());
}

std::expected<std::optional<fs::perms>, IoError> file_permissions(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (means_nothing_there(::GetLastError())) return std::nullopt;
    return std::unexpected(IoError::last_os_error());
  }
  constexpr DWORD NOT_A_FILE =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (attributes & NOT_A_FILE) return std::nullopt;
  // Windows knows only the read-only attribute; the C library shows it as
  // read permission without write permission for everyone.
  constexpr fs::perms READ = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr fs::perms WRITE =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? READ : READ | WRITE;
}

std::expected<void, IoError> check_writable(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(IoError::last_os_error());
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return std::unexpected(IoError::from_os(ERROR_ACCESS_DENIED));
  }
  // A file that another program holds open without sharing cannot be
  // replaced; asking for the access a replacement needs tells why.
  const NativeHandle probe = open_file(path, DELETE, SHARE_ALL, OPEN_EXISTING);
  if (probe == NO_HANDLE) return std::unexpected(IoError::last_os_error());
  native::close_handle(probe);
  return {};
}

std::expected<void, IoError> rename_over(const fs::path& from, const fs::path& to) {
  const fs::path system_from = long_path(from);
  const fs::path system_to = long_path(to);
  const bool moved = retry_while_held(
      [&] {
        return ::MoveFileExW(system_from.c_str(), system_to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      },
      // A target that another program has open without delete sharing also
      // answers "access denied"; a read-only one answers the same for good.
      [&](DWORD code) {
        return is_sharing_conflict(code) || (code == ERROR_ACCESS_DENIED && !is_read_only(to));
      });
  if (!moved) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, IoError> sync_folder(const fs::path&) { return {}; }

}  // namespace common::system
