// The file code that reads the same on every system, built on the calls of
// native_files.h.
#include "common/system/files.h"

#include <system_error>
#include <utility>

#include "common/system/native_files.h"
#include "common/system/paths.h"
#include "common/system/read_limit.h"

namespace common::system {

namespace fs = std::filesystem;

std::expected<FileRead, IoError> read_file(const fs::path& path, std::string& buffer) {
  buffer.clear();
  const NativeHandle handle = native::open_for_reading(path);
  if (handle == NO_HANDLE) return std::unexpected(native::last_failure());
  FileRead read{native::stamp_of(handle), {}};
  const long long expected_size = read.opened.size;
  // The size is at hand from the stamp: a file too large is left before a
  // byte of it is read or memory is taken for it.
  if (expected_size > MAX_READ_SIZE) {
    native::close_handle(handle);
    return std::unexpected(too_large_to_read(expected_size));
  }
  std::size_t capacity = expected_size > 0 ? static_cast<std::size_t>(expected_size) : 65536;
  std::size_t filled = 0;
  // A regular file is read in one call: it ends where its size said when it
  // was opened, and a read that ends before is an error (UnexpectedEof).
  // Anything else is read to its end.
  while (expected_size < 0 || filled < static_cast<std::size_t>(expected_size)) {
    if (filled == capacity) capacity *= 2;
    buffer.resize_and_overwrite(capacity, [&](char*, std::size_t) { return capacity; });
    const long long got = native::read_some(handle, buffer.data() + filled, capacity - filled);
    if (got < 0) {
      if (native::interrupted()) continue;
      const IoError error = native::last_failure();
      native::close_handle(handle);
      buffer.clear();
      return std::unexpected(error);
    }
    if (got == 0) {
      if (expected_size < 0) break;
      // A file server that stumbles may answer a read with nothing before
      // the end: that is an error to try again, never the file's end.
      native::close_handle(handle);
      buffer.clear();
      return std::unexpected(
          IoError::with_message(ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    filled += static_cast<std::size_t>(got);
  }
  // Another program that wrote to the file meanwhile shows in its stamp,
  // looked at on the same handle, so that a rename or a new file in its
  // place does not count.
  read.finished = native::stamp_of(handle);
  native::close_handle(handle);
  buffer.resize(filled);
  return read;
}

std::expected<WritableFile, IoError> WritableFile::create(const fs::path& path, bool must_be_new) {
  const NativeHandle handle = native::open_for_writing(path, must_be_new);
  if (handle == NO_HANDLE) return std::unexpected(native::last_failure());
  return WritableFile(handle);
}

std::expected<WritableFile, IoError> WritableFile::create_new(const fs::path& path) {
  return create(path, true);
}

std::expected<WritableFile, IoError> WritableFile::create_or_truncate(const fs::path& path) {
  return create(path, false);
}

WritableFile::WritableFile(WritableFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = NO_HANDLE;
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

WritableFile::~WritableFile() {
  if (handle_ != NO_HANDLE) native::close_handle(handle_);
}

std::expected<void, IoError> WritableFile::write_rest(std::string_view& bytes) {
  while (!bytes.empty()) {
    const long long written = native::write_some(handle_, bytes.data(), bytes.size());
    if (written < 0) {
      if (native::interrupted()) continue;
      return std::unexpected(native::last_failure());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

namespace {

// Drops `size` written bytes from the front of `parts`, and the parts that
// are then empty.
void drop_written(std::span<std::string_view>& parts, std::size_t size) {
  while (!parts.empty() && parts.front().size() <= size) {
    size -= parts.front().size();
    parts = parts.subspan(1);
  }
  if (!parts.empty()) parts.front().remove_prefix(size);
}

}  // namespace

std::expected<void, IoError> WritableFile::write_parts(std::span<std::string_view>& parts) {
  drop_written(parts, 0);
  while (!parts.empty()) {
    const long long written = native::write_parts(handle_, parts);
    if (written < 0) {
      if (native::interrupted()) continue;
      return std::unexpected(native::last_failure());
    }
    drop_written(parts, static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, IoError> WritableFile::close() {
  const NativeHandle handle = handle_;
  handle_ = NO_HANDLE;
  if (!native::close_handle(handle)) return std::unexpected(native::last_failure());
  return {};
}

std::expected<void, IoError> set_permissions(const fs::path& path, fs::perms permissions) {
  std::error_code failed;
  fs::permissions(long_path(path), permissions, failed);
  if (failed) return std::unexpected(IoError::from_error_code(failed));
  return {};
}

void remove_file(const fs::path& path) {
  std::error_code ignored;
  fs::remove(long_path(path), ignored);
}

}  // namespace common::system
