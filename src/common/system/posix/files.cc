// POSIX systems: files through file descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/uio.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

#include "common/system/files.h"
#include "common/system/native_files.h"

namespace common::system {

namespace fs = std::filesystem;

namespace {

NativeHandle open_file(const fs::path& path, int flags, int mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Waits until the bytes of `fd` (with its metadata unless `data_only`) are on
// stable storage.
bool synced(int fd, bool data_only) {
  int result;
  do {
    result = data_only ? ::fdatasync(fd) : ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// A lookup's errno that means no entry is there: the entry, or a folder on
// its way, is missing.
bool means_nothing_there(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

namespace native {

NativeHandle open_for_reading(const fs::path& path) { return open_file(path, O_RDONLY); }

NativeHandle open_for_writing(const fs::path& path, bool must_be_new) {
  return open_file(path, O_WRONLY | O_CREAT | (must_be_new ? O_EXCL : O_TRUNC), 0666);
}

long long read_some(NativeHandle fd, char* data, std::size_t size) {
  return ::read(fd, data, size);
}

long long write_some(NativeHandle fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

long long write_parts(NativeHandle fd, std::span<const std::string_view> parts) {
  // writev takes at most IOV_MAX parts; the caller comes back for the rest.
  std::array<iovec, IOV_MAX> vectors;
  const std::size_t count = std::min(parts.size(), vectors.size());
  for (std::size_t i = 0; i < count; ++i) {
    // iovec's base is not const, but writev only reads it.
    vectors[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  }
  return ::writev(fd, vectors.data(), static_cast<int>(count));
}

bool close_handle(NativeHandle fd) { return ::close(fd) == 0; }

FileStamp stamp_of(NativeHandle fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  constexpr long long NANOSECONDS = 1'000'000'000;
  return {S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1,
          static_cast<long long>(st.st_mtim.tv_sec) * NANOSECONDS + st.st_mtim.tv_nsec};
}

bool interrupted() { return errno == EINTR; }

// No program holds a file against another here: locks are advisory.
IoError last_failure() { return IoError::last_os_error(); }

}  // namespace native

void WritableFile::start_write_back() {
#if defined(__linux__)
  (void)::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::expected<void, IoError> WritableFile::sync() {
  if (!synced(handle_, true)) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<bool, IoError> entry_exists(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (means_nothing_there(errno)) return false;
  return std::unexpected(IoError::last_os_error());
}

std::expected<std::optional<fs::perms>, IoError> file_permissions(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (means_nothing_there(errno)) return std::nullopt;
    return std::unexpected(IoError::last_os_error());
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<fs::perms>(st.st_mode & static_cast<mode_t>(fs::perms::mask));
}

std::expected<void, IoError> check_writable(const fs::path& path) {
  if (::access(path.c_str(), W_OK) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, IoError> rename_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(IoError::from_error_code(ec));
  return {};
}

std::expected<void, IoError> sync_folder(const fs::path& folder) {
  const int fd = open_file(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  if (!synced(fd, false)) {
    const IoError error = IoError::last_os_error();
    native::close_handle(fd);
    return std::unexpected(error);
  }
  native::close_handle(fd);
  return {};
}

}  // namespace common::system
