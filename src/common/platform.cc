#include "common/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/utf8.h"

namespace common::platform {

namespace {

#ifdef _WIN32
constexpr int BINARY = _O_BINARY;
int open_file(const std::filesystem::path& path, int flags, int mode = 0) {
  return ::_wopen(path.c_str(), flags, mode);
}
long long read_some(int fd, char* data, std::size_t size) {
  return ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
long long write_some(int fd, const char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int close_file(int fd) { return ::_close(fd); }
long long size_of(int fd) {
  struct _stat64 st;
  return ::_fstat64(fd, &st) == 0 ? st.st_size : -1;
}
#else
constexpr int BINARY = 0;
int open_file(const std::filesystem::path& path, int flags, int mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
long long read_some(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }
long long write_some(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}
int close_file(int fd) { return ::close(fd); }
long long size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}
#endif

IoError from_error_code(const std::error_code& ec) { return IoError::from_os(ec.value()); }

}  // namespace

ErrorKind kind_of_os_error(int code) {
#ifdef _WIN32
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED: return ErrorKind::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return ErrorKind::ResourceBusy;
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
    default: break;
  }
  // The C runtime (_open, _read, _write) reports errno values.
#endif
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
    case EDQUOT: return ErrorKind::FilesystemQuotaExceeded;
#endif
    default: return ErrorKind::Uncategorized;
  }
}

std::expected<std::filesystem::path, IoError> current_dir() {
  std::error_code ec;
  auto path = std::filesystem::current_path(ec);
  if (ec) return std::unexpected(from_error_code(ec));
  return path;
}

std::optional<std::string> file_name_utf8(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
#ifdef _WIN32
  // UTF-16 with an unpaired surrogate does not convert.
  try {
    auto u8 = path.filename().u8string();
    return std::string(u8.begin(), u8.end());
  } catch (const std::system_error&) {
    return std::nullopt;
  }
#else
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
#endif
}

std::string file_name_lossy(const std::filesystem::path& path) {
#ifdef _WIN32
  if (auto name = file_name_utf8(path)) return *name;
  return "\xEF\xBF\xBD";
#else
  return to_utf8_lossy(path.filename().native());
#endif
}

std::expected<void, IoError> read_file(const std::filesystem::path& path, std::string& buffer) {
  buffer.clear();
  const int fd = open_file(path, O_RDONLY | BINARY);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  const long long expected_size = size_of(fd);
  std::size_t capacity = expected_size > 0 ? static_cast<std::size_t>(expected_size) : 65536;
  std::size_t filled = 0;
  // A regular file is read in one call: it ends where its size said when it
  // was opened. Anything else (or a file that shrank) is read to its end.
  while (expected_size < 0 || filled < static_cast<std::size_t>(expected_size)) {
    if (filled == capacity) capacity *= 2;
    buffer.resize_and_overwrite(capacity, [&](char*, std::size_t) { return capacity; });
    const long long got = read_some(fd, buffer.data() + filled, capacity - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const IoError error = IoError::last_os_error();
      close_file(fd);
      buffer.clear();
      return std::unexpected(error);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close_file(fd);
  buffer.resize(filled);
  return {};
}

std::expected<WritableFile, IoError> WritableFile::create_new(const std::filesystem::path& path) {
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | BINARY, 0666);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  return WritableFile(fd);
}

std::expected<WritableFile, IoError> WritableFile::create_or_truncate(
    const std::filesystem::path& path) {
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | BINARY, 0666);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  return WritableFile(fd);
}

WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) close_file(fd_);
}

std::expected<void, IoError> WritableFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const long long written = write_some(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void WritableFile::start_write_back() {
#if defined(__linux__)
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::expected<void, IoError> WritableFile::sync() {
#ifdef _WIN32
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)))) {
    return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
  }
#elif defined(__APPLE__)
  if (::fcntl(fd_, F_FULLFSYNC) != 0) return std::unexpected(IoError::last_os_error());
#else
  int result;
  do {
    result = ::fdatasync(fd_);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(IoError::last_os_error());
#endif
  return {};
}

std::expected<void, IoError> WritableFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (close_file(fd) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, IoError> check_writable(const std::filesystem::path& path) {
#ifdef _WIN32
  if (::_waccess(path.c_str(), 2) != 0) return std::unexpected(IoError::last_os_error());
#else
  if (::access(path.c_str(), W_OK) != 0) return std::unexpected(IoError::last_os_error());
#endif
  return {};
}

std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                         const std::filesystem::path& to) {
#ifdef _WIN32
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
  }
  return {};
#else
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return std::unexpected(from_error_code(ec));
  return {};
#endif
}

std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  const int fd = open_file(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const IoError error = IoError::last_os_error();
  close_file(fd);
  if (result != 0) return std::unexpected(error);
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

void use_binary_stdout() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace common::platform
