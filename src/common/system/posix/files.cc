// The platform layer on POSIX systems: errno is the OS code, names are bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "common/platform.h"
#include "common/platform_native.h"
#include "common/utf8.h"

namespace common::platform {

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

}  // namespace

namespace native {

NativeHandle open_for_reading(const fs::path& path) { return open_file(path, O_RDONLY); }

NativeHandle open_for_writing(const fs::path& path, bool must_be_new, IfHeld) {
  return open_file(path, O_WRONLY | O_CREAT | (must_be_new ? O_EXCL : O_TRUNC), 0666);
}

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

bool interrupted() { return errno == EINTR; }

}  // namespace native

ErrorKind kind_of_os_error(int code) { return kind_of_errno(code); }

fs::path long_path(const fs::path& path) { return path; }

struct FolderListing::State {
  DIR* dir;
  fs::path folder;

  ~State() { ::closedir(dir); }
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&& other) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&& other) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderListing> FolderListing::open(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  return FolderListing(std::make_unique<State>(dir, folder));
}

namespace {

// The type from the listing where the file system gives it, which saves a
// status call per entry; a link is not followed.
EntryType type_of(DIR* dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Folder;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: break;
    default: return EntryType::Other;
  }
  struct stat st;
  if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
  if (S_ISREG(st.st_mode)) return EntryType::File;
  if (S_ISDIR(st.st_mode)) return EntryType::Folder;
  if (S_ISLNK(st.st_mode)) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace

std::optional<FolderEntry> FolderListing::next() {
  if (!state_) return std::nullopt;
  while (const dirent* entry = ::readdir(state_->dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return FolderEntry{state_->folder / name, type_of(state_->dir, *entry)};
  }
  state_.reset();  // the end, or an error: the folder ends here
  return std::nullopt;
}

std::optional<int> os_code_of_errno(int code) { return code; }

int last_os_error_code() { return errno; }

std::string os_error_text(int code) { return std::system_category().message(code); }

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string path_to_utf8(const fs::path& path) { return to_utf8_lossy(path.native()); }

std::optional<std::string> file_name_utf8(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

void WritableFile::start_write_back() {
#if defined(__linux__)
  (void)::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

std::expected<void, IoError> WritableFile::sync() {
#if defined(__APPLE__)
  if (::fcntl(handle_, F_FULLFSYNC) != 0) return std::unexpected(IoError::last_os_error());
#else
  if (!synced(handle_, true)) return std::unexpected(IoError::last_os_error());
#endif
  return {};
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

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

void use_binary_output() {}

std::tm local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace common::platform
