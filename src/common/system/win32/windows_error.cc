// Windows: the system's own error codes (GetLastError) and texts.
#include <windows.h>

#include <cerrno>

#include "common/system/os_error.h"
#include "common/system/win32/wide.h"

namespace common::system {

ErrorKind kind_of_os_error(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED: return ErrorKind::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return ErrorKind::ResourceBusy;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorKind::AlreadyExists;
    case ERROR_DIRECTORY: return ErrorKind::NotADirectory;
    case ERROR_DIR_NOT_EMPTY: return ErrorKind::DirectoryNotEmpty;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrorKind::StorageFull;
    case ERROR_WRITE_PROTECT: return ErrorKind::ReadOnlyFilesystem;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME: return ErrorKind::InvalidFilename;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ErrorKind::OutOfMemory;
    case ERROR_INVALID_PARAMETER: return ErrorKind::InvalidInput;
    case ERROR_NOT_SAME_DEVICE: return ErrorKind::CrossesDevices;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return ErrorKind::BrokenPipe;
    case ERROR_NOT_SUPPORTED: return ErrorKind::Unsupported;
    default: return ErrorKind::Uncategorized;
  }
}

std::optional<int> os_code_of_errno(int code) {
  switch (code) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EBUSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return std::nullopt;
  }
}

int last_os_error_code() { return static_cast<int>(::GetLastError()); }

std::string os_error_text(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text, text == nullptr ? 0 : length);
  while (message.ends_with(L'\n') || message.ends_with(L'\r')) message.remove_suffix(1);
  std::string utf8 = utf8_from_wide(message);
  if (text != nullptr) ::LocalFree(text);
  if (utf8.empty()) return "Unknown error " + std::to_string(code);
  return utf8;
}

}  // namespace common::system
