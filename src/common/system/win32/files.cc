// Windows: files through the Windows API, past 260 characters through
// long_path. Each call is one try; a file that another program holds fails
// with ErrorKind::FileHeld, which the patient disk waits for.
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
// moment right after it is written or while it is read, without the sharing
// that other programs' calls need, or lock a range of it.
bool is_sharing_conflict(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// The failure of a call that just failed with the system's `code`.
IoError failure_of(DWORD code) {
  const int os_code = static_cast<int>(code);
  return is_sharing_conflict(code) ? IoError::held(os_code) : IoError::from_os(os_code);
}

NativeHandle open_file(const fs::path& path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE handle =
      ::CreateFileW(long_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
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

// Whether the entry at `path` refuses to be replaced whatever other programs
// do: a file with the read-only attribute, or a folder.
bool refuses_replacement(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace

namespace native {

NativeHandle open_for_reading(const fs::path& path) {
  return open_file(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
}

NativeHandle open_for_writing(const fs::path& path, bool must_be_new) {
  // A new file is a temporary one, which a clean stop removes while it is open.
  const DWORD share = must_be_new ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
  return open_file(path, GENERIC_WRITE, share, must_be_new ? CREATE_NEW : CREATE_ALWAYS);
}

long long read_some(NativeHandle handle, char* data, std::size_t size) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAX_CHUNK));
  return ::ReadFile(handle, data, wanted, &got, nullptr) ? static_cast<long long>(got) : -1;
}

long long write_some(NativeHandle handle, const char* data, std::size_t size) {
  DWORD written = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAX_CHUNK));
  return ::WriteFile(handle, data, wanted, &written, nullptr) ? static_cast<long long>(written)
                                                              : -1;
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

IoError last_failure() { return failure_of(::GetLastError()); }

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
  if (probe == NO_HANDLE) return std::unexpected(native::last_failure());
  native::close_handle(probe);
  return {};
}

std::expected<void, IoError> rename_over(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  const DWORD code = ::GetLastError();
  // A target that another program has open without delete sharing also
  // answers "access denied"; a read-only file or a folder answers the same
  // for good.
  if (code == ERROR_ACCESS_DENIED && !refuses_replacement(to)) {
    return std::unexpected(IoError::held(static_cast<int>(code)));
  }
  return std::unexpected(failure_of(code));
}

std::expected<void, IoError> sync_folder(const fs::path&) { return {}; }

}  // namespace common::system
