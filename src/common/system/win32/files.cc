// The platform layer on Windows: files through the Windows API, names in
// UTF-16, the system's own error codes and texts.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <ctime>

#include "common/platform.h"
#include "common/platform_native.h"

namespace common::platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD MAX_CHUNK = 1u << 30;

std::string utf8_from_wide(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0,
                                         nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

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
        handle = ::CreateFileW(system_path.c_str(), access, share, nullptr, disposition, flags,
                               nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      [&](DWORD code) { return if_held == IfHeld::Wait && is_sharing_conflict(code); });
  return handle == INVALID_HANDLE_VALUE ? NO_HANDLE : handle;
}

// A file that only this tool reads may be open in another program, also for
// writing, as a spreadsheet program keeps the file it shows; the tool reads
// what was last saved.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
  const bool done = retry_while_held(
      [&] { return ::WriteFile(handle, data, wanted, &written, nullptr) != 0; },
      is_sharing_conflict);
  return done ? static_cast<long long>(written) : -1;
}

bool close_handle(NativeHandle handle) { return ::CloseHandle(handle) != 0; }

long long size_of(NativeHandle handle) {
  LARGE_INTEGER size;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

bool interrupted() { return false; }

}  // namespace native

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

fs::path long_path(const fs::path& path) {
  constexpr std::size_t LONGEST_PLAIN_PATH = 247;
  constexpr std::wstring_view VERBATIM = L"\\\\?\\";
  constexpr std::wstring_view SHARE = L"\\\\";
  constexpr std::wstring_view DEVICE = L"\\\\.\\";
  const std::wstring& native = path.native();
  if (native.empty() || native.starts_with(VERBATIM)) return path;
  // The full path: absolute, "/" as "\\", "." and ".." parts resolved.
  const DWORD size = ::GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(native.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.size() <= LONGEST_PLAIN_PATH || full.starts_with(DEVICE)) return path;
  if (full.starts_with(SHARE)) return fs::path(L"\\\\?\\UNC\\" + full.substr(SHARE.size()));
  return fs::path(std::wstring(VERBATIM) + full);
}

struct FolderListing::State {
  HANDLE find;
  WIN32_FIND_DATAW found;
  bool found_is_new;  // `found` holds an entry that next() has not given yet
  fs::path folder;

  ~State() { ::FindClose(find); }
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&& other) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&& other) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderListing> FolderListing::open(const fs::path& folder) {
  auto state = std::make_unique<State>();
  const fs::path pattern = long_path(folder) / L"*";
  state->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->find == INVALID_HANDLE_VALUE) return std::nullopt;
  state->found_is_new = true;
  state->folder = folder;
  return FolderListing(std::move(state));
}

namespace {

// Symbolic links and junctions are links; other reparse points, such as
// the placeholders of cloud files, are what their attributes say.
EntryType type_of(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
       found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return EntryType::Link;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
  return EntryType::File;
}

}  // namespace

std::optional<FolderEntry> FolderListing::next() {
  while (state_) {
    if (!state_->found_is_new && !::FindNextFileW(state_->find, &state_->found)) {
      state_.reset();  // the end, or an error: the folder ends here
      break;
    }
    state_->found_is_new = false;
    const std::wstring_view name = state_->found.cFileName;
    if (name == L"." || name == L"..") continue;
    return FolderEntry{state_->folder / name, type_of(state_->found)};
  }
  return std::nullopt;
}

std::string os_error_text(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text, text == nullptr ? 0 : length);
  while (message.ends_with(L'\n') || message.ends_with(L'\r')) message.remove_suffix(1);
  std::string utf8 = utf8_from_wide(message, 0);
  if (text != nullptr) ::LocalFree(text);
  if (utf8.empty()) return "Unknown error " + std::to_string(code);
  return utf8;
}

fs::path path_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  DWORD flags = MB_ERR_INVALID_CHARS;
  int size = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
  if (size <= 0) {
    flags = 0;  // ill-formed: each bad part becomes U+FFFD
    size = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
  }
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, wide.data(), size);
  return fs::path(std::move(wide));
}

std::string path_to_utf8(const fs::path& path) {
  return utf8_from_wide(path.native(), 0);  // an unpaired surrogate becomes U+FFFD
}

std::optional<std::string> file_name_utf8(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  const std::wstring name = path.filename().native();
  std::string utf8 = utf8_from_wide(name, WC_ERR_INVALID_CHARS);
  if (utf8.empty()) return std::nullopt;  // an unpaired surrogate
  return utf8;
}

void WritableFile::start_write_back() {}

std::expected<void, IoError> WritableFile::sync() {
  if (!::FlushFileBuffers(handle_)) return std::unexpected(IoError::last_os_error());
  return {};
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

unsigned long process_id() { return ::GetCurrentProcessId(); }

void use_binary_output() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::tm local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_s(&tm, &seconds);
  return tm;
}

}  // namespace common::platform
