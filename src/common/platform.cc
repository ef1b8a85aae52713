/*
 * Wraps the file calls of Windows and POSIX in one set of functions that return failures as
 * IoError values. The helpers in the unnamed namespace exist once per platform with the same
 * contract, so read_file and WritableFile need hardly any platform code of their own. Error codes
 * are sorted into an ErrorKind by two tables, one for system codes and one for errno. To replace a
 * file durably, the calls go in this order: write and sync the new WritableFile, close it,
 * rename_over the old name, then sync_folder on the folder holding it.
 */
#include "common/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/utf8.h"

namespace common::platform {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// ReadFile and WriteFile count in 32 bits, so larger requests are cut to 1 GiB before the cast.
// Uncut, a request of exactly 4 GiB would become 0, and a read of 0 bytes looks like the end of
// the file.
constexpr DWORD MAX_CHUNK = 1u << 30;

// Converts in two calls, the first only measuring. An empty result means either empty input or a
// failed conversion; with WC_ERR_INVALID_CHARS in `flags`, ill-formed input is such a failure.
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

NativeHandle open_file(const fs::path& path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE; it is mapped here so that callers compare
  // with NO_HANDLE alone.
  return handle == INVALID_HANDLE_VALUE ? NO_HANDLE : handle;
}
// Writing is not shared: while another program has the file open for writing, this fails with a
// sharing violation, which kind_of_os_error reports as ResourceBusy. Others may still rename or
// delete the file while it is read.
NativeHandle open_for_reading(const fs::path& path) {
  return open_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
}
// Returns the bytes read, which may be fewer than `size`, 0 at the end of the file and -1 on
// failure.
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
bool close_handle(NativeHandle handle) { return ::CloseHandle(handle) != 0; }
// Gives -1 for anything but a disk file, such as a pipe, which read_file takes as a size not known
// in advance.
long long size_of(NativeHandle handle) {
  LARGE_INTEGER size;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}
// The retry loops shared by both platforms ask this after a failed call; here there is no EINTR to
// retry after.
bool interrupted() { return false; }
#else
NativeHandle open_file(const fs::path& path, int flags, int mode = 0) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from being inherited by a program that this process starts
    // with exec.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
NativeHandle open_for_reading(const fs::path& path) { return open_file(path, O_RDONLY); }
long long read_some(NativeHandle fd, char* data, std::size_t size) {
  return ::read(fd, data, size);
}
long long write_some(NativeHandle fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}
bool close_handle(NativeHandle fd) { return ::close(fd) == 0; }
long long size_of(NativeHandle fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}
// Only meaningful straight after a failed call, before anything else can change errno.
bool interrupted() { return errno == EINTR; }
// Waits until the bytes of `fd` (with its metadata unless `data_only`) are on
// stable storage.
bool synced(int fd, bool data_only) {
  int result;
  do {
    result = data_only ? ::fdatasync(fd) : ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}
#endif

}  // namespace

// Takes a code as last_os_error_code() gives it: a GetLastError value on Windows, an errno value
// elsewhere. Codes not listed become Uncategorized.
ErrorKind kind_of_os_error(int code) {
#ifdef _WIN32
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
#else
  return kind_of_errno(code);
#endif
}

// Needed on Windows as well, where errno values do not match system codes and must not be passed
// to kind_of_os_error directly.
ErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EISDIR: return ErrorKind::IsADirectory;
    case ENOTDIR: return ErrorKind::NotADirectory;
    case ENOTEMPTY: return ErrorKind::DirectoryNotEmpty;
    case EROFS: return ErrorKind::ReadOnlyFilesystem;
    case ELOOP: return ErrorKind::FilesystemLoop;
    case EINVAL: return ErrorKind::InvalidInput;
    case ENOSPC: return ErrorKind::StorageFull;
    case ESPIPE: return ErrorKind::NotSeekable;
    case EFBIG: return ErrorKind::FileTooLarge;
    case EBUSY: return ErrorKind::ResourceBusy;
    case ETXTBSY: return ErrorKind::ExecutableFileBusy;
    case EXDEV: return ErrorKind::CrossesDevices;
    case EMLINK: return ErrorKind::TooManyLinks;
    case ENAMETOOLONG: return ErrorKind::InvalidFilename;
    case EINTR: return ErrorKind::Interrupted;
    case ENOMEM: return ErrorKind::OutOfMemory;
    case EPIPE: return ErrorKind::BrokenPipe;
    case EAGAIN: return ErrorKind::WouldBlock;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case ECONNREFUSED: return ErrorKind::ConnectionRefused;
    case ECONNRESET: return ErrorKind::ConnectionReset;
    case ENOSYS:
    case ENOTSUP: return ErrorKind::Unsupported;
#ifdef EDQUOT
    // Guarded because not every platform's errno.h defines EDQUOT.
    case EDQUOT: return ErrorKind::FilesystemQuotaExceeded;
#endif
    default: return ErrorKind::Uncategorized;
  }
}

// Each code translated for Windows gets the same kind from kind_of_os_error as its errno gets from
// kind_of_errno: ENOTDIR becomes ERROR_DIRECTORY, and both give NotADirectory. Keep the three
// tables in step when adding a code. An errno without an entry here gives nothing.
std::optional<int> os_code_of_errno(int code) {
#ifdef _WIN32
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
#else
  return code;
#endif
}

// Must be read before any other system call, which may overwrite the code.
int last_os_error_code() {
#ifdef _WIN32
  return static_cast<int>(::GetLastError());
#else
  return errno;
#endif
}

std::string os_error_text(int code) {
#ifdef _WIN32
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed
  // for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text, text == nullptr ? 0 : length);
  while (message.ends_with(L'\n') || message.ends_with(L'\r')) message.remove_suffix(1);
  // `message` only views the system's buffer, so the text is copied out before LocalFree.
  std::string utf8 = utf8_from_wide(message, 0);
  if (text != nullptr) ::LocalFree(text);
  if (utf8.empty()) return "Unknown error " + std::to_string(code);
  return utf8;
#else
  return std::system_category().message(code);
#endif
}

fs::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  // The strict conversion is tried first and fails on ill-formed input. The bytes 61 FF 62 are
  // refused here, then measured again with flags 0 as three units, with U+FFFD in the middle. The
  // final call must use the same flags as the call that gave `size`.
  DWORD flags = MB_ERR_INVALID_CHARS;
  int size = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
  if (size <= 0) {
    flags = 0;  // ill-formed: each bad part becomes U+FFFD
    size = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
  }
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, wide.data(), size);
  return fs::path(std::move(wide));
#else
  // POSIX paths are plain bytes, so the name is taken over unchanged, even where it is not valid
  // UTF-8.
  return fs::path(std::string(utf8));
#endif
}

std::string path_to_utf8(const fs::path& path) {
#ifdef _WIN32
  return utf8_from_wide(path.native(), 0);  // an unpaired surrogate becomes U+FFFD
#else
  return to_utf8_lossy(path.native());
#endif
}

std::expected<fs::path, IoError> current_dir() {
  std::error_code ec;
  auto path = fs::current_path(ec);
  if (ec) return std::unexpected(IoError::from_error_code(ec));
  return path;
}

// Gives nothing for a path without a file name, such as one ending in a separator, and for a name
// that is not valid Unicode. file_name_lossy is the variant that replaces the bad parts instead.
std::optional<std::string> file_name_utf8(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
#ifdef _WIN32
  const std::wstring name = path.filename().native();
  std::string utf8 = utf8_from_wide(name, WC_ERR_INVALID_CHARS);
  // The name is not empty at this point, so an empty result can only mean that the conversion
  // failed.
  if (utf8.empty()) return std::nullopt;  // an unpaired surrogate
  return utf8;
#else
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
#endif
}

std::string file_name_lossy(const fs::path& path) { return path_to_utf8(path.filename()); }

// Replaces what `buffer` held; after a failure it is empty. Reusing one buffer for several files
// can save allocations.
std::expected<void, IoError> read_file(const fs::path& path, std::string& buffer) {
  buffer.clear();
  const NativeHandle handle = open_for_reading(path);
  if (handle == NO_HANDLE) return std::unexpected(IoError::last_os_error());
  const long long expected_size = size_of(handle);
  // A file of known size gets exactly that much room: for 10000 bytes, one full read ends the loop
  // without another call to find the end. With an unknown size the buffer starts at 65536 bytes
  // and doubles whenever it is full. A regular file of size 0 is not read at all.
  std::size_t capacity = expected_size > 0 ? static_cast<std::size_t>(expected_size) : 65536;
  std::size_t filled = 0;
  // A regular file is read in one call: it ends where its size said when it
  // was opened. Anything else (or a file that shrank) is read to its end.
  while (expected_size < 0 || filled < static_cast<std::size_t>(expected_size)) {
    if (filled == capacity) capacity *= 2;
    // Sets the length without first filling the new room with zeros, and keeps the bytes read so
    // far when the buffer grows.
    buffer.resize_and_overwrite(capacity, [&](char*, std::size_t) { return capacity; });
    const long long got = read_some(handle, buffer.data() + filled, capacity - filled);
    if (got < 0) {
      if (interrupted()) continue;
      // Saved before close_handle, which may overwrite the system's error code.
      const IoError error = IoError::last_os_error();
      close_handle(handle);
      buffer.clear();
      return std::unexpected(error);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close_handle(handle);
  // Cuts off the room that was never filled, as after a file shrank or a read of unknown size.
  buffer.resize(filled);
  return {};
}

// With `must_be_new` an existing file makes this fail with AlreadyExists and stays untouched;
// otherwise its content is dropped at once. On Windows others may only read the file while it is
// open, so it must be closed before it can be renamed.
std::expected<WritableFile, IoError> WritableFile::create(const fs::path& path, bool must_be_new) {
#ifdef _WIN32
  const NativeHandle handle = open_file(path, GENERIC_WRITE, FILE_SHARE_READ,
                                        must_be_new ? CREATE_NEW : CREATE_ALWAYS);
#else
  const NativeHandle handle =
      open_file(path, O_WRONLY | O_CREAT | (must_be_new ? O_EXCL : O_TRUNC), 0666);
#endif
  if (handle == NO_HANDLE) return std::unexpected(IoError::last_os_error());
  return WritableFile(handle);
}

std::expected<WritableFile, IoError> WritableFile::create_new(const fs::path& path) {
  return create(path, true);
}

std::expected<WritableFile, IoError> WritableFile::create_or_truncate(const fs::path& path) {
  return create(path, false);
}

// The source gives up its handle, so that its destructor does not close the file a second time.
WritableFile::WritableFile(WritableFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = NO_HANDLE;
}

// The file this object held before passes to `other` and stays open until `other` is closed,
// reassigned or destroyed.
WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

// A failure to close is lost here; call close() first where it matters.
WritableFile::~WritableFile() {
  if (handle_ != NO_HANDLE) close_handle(handle_);
}

// The system may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
// other 6. After a failure, part of the bytes may already be in the file.
std::expected<void, IoError> WritableFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const long long written = write_some(handle_, bytes.data(), bytes.size());
    if (written < 0) {
      if (interrupted()) continue;
      return std::unexpected(IoError::last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void WritableFile::start_write_back() {
#if defined(__linux__)
  (void)::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::expected<void, IoError> WritableFile::sync() {
#ifdef _WIN32
  if (!::FlushFileBuffers(handle_)) return std::unexpected(IoError::last_os_error());
#elif defined(__APPLE__)
  // On macOS fsync may leave data in the drive's own cache; F_FULLFSYNC asks the drive to write it
  // out too.
  if (::fcntl(handle_, F_FULLFSYNC) != 0) return std::unexpected(IoError::last_os_error());
#else
  // fdatasync is enough for the content: it also writes the metadata needed to read the data back,
  // such as a changed size, but may leave out timestamps.
  if (!synced(handle_, true)) return std::unexpected(IoError::last_os_error());
#endif
  return {};
}

std::expected<void, IoError> WritableFile::close() {
  const NativeHandle handle = handle_;
  // Given up before closing, so that the destructor does not close it again even when this close
  // fails. By then the same number could belong to another open file.
  handle_ = NO_HANDLE;
  if (!close_handle(handle)) return std::unexpected(IoError::last_os_error());
  return {};
}

// Tells whether the existing file at `path` may be replaced, without changing it. A missing file
// is a failure too, of kind NotFound.
std::expected<void, IoError> check_writable(const fs::path& path) {
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(IoError::last_os_error());
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return std::unexpected(IoError::from_os(ERROR_ACCESS_DENIED));
  }
  // A file that another program holds open without sharing cannot be
  // replaced; asking for the access a replacement needs tells why.
  const NativeHandle probe =
      open_file(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                OPEN_EXISTING);
  if (probe == NO_HANDLE) return std::unexpected(IoError::last_os_error());
  close_handle(probe);
#else
  // Renaming over a file needs write permission for its folder, not for the file itself, so
  // rename_over alone would replace a write-protected file.
  if (::access(path.c_str(), W_OK) != 0) return std::unexpected(IoError::last_os_error());
#endif
  return {};
}

// Both paths must be on the same volume: the move is not allowed to fall back to copying, and
// fails with CrossesDevices instead.
std::expected<void, IoError> rename_over(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(IoError::from_error_code(ec));
  return {};
#endif
}

// On POSIX a rename is only durable once the folder holding the name is synced. On Windows this
// does nothing; rename_over asks for write-through there.
std::expected<void, IoError> sync_folder(const fs::path& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  const int fd = open_file(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  // A full fsync rather than data only, and the error is saved before the descriptor is closed.
  if (!synced(fd, false)) {
    const IoError error = IoError::last_os_error();
    close_handle(fd);
    return std::unexpected(error);
  }
  close_handle(fd);
  return {};
#endif
}

unsigned long process_id() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// In text mode the Windows C runtime would write each \n as \r\n. Call it before anything is
// printed, so that all output is treated alike.
void use_binary_output() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace common::platform
