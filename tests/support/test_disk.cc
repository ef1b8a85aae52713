/*
 * Passes each call once to the wrapped disk and returns its value or IoError unchanged, so a
 * subclass that overrides one call keeps the wrapped disk's behaviour for the rest. The wrapped
 * disk is held by reference and must outlive this object.
 */
#include "support/test_disk.h"

namespace test_support {

namespace fs = std::filesystem;
using common::system::Disk;
using common::system::IoError;

std::expected<fs::path, IoError> TestDisk::current_dir() { return disk_.current_dir(); }

// The caller's own buffer is passed down by reference, with no copy in between.
std::expected<common::system::FileRead, IoError> TestDisk::read_file(const fs::path& path,
                                                                     std::string& buffer) {
  return disk_.read_file(path, buffer);
}

std::expected<std::unique_ptr<Disk::Listing>, IoError> TestDisk::list_folder(
    const fs::path& folder) {
  return disk_.list_folder(folder);
}

std::expected<common::system::EntryType, IoError> TestDisk::entry_type(const fs::path& path) {
  return disk_.entry_type(path);
}

std::expected<bool, IoError> TestDisk::entry_exists(const fs::path& path) {
  return disk_.entry_exists(path);
}

std::expected<std::optional<fs::perms>, IoError> TestDisk::file_permissions(const fs::path& path) {
  return disk_.file_permissions(path);
}

std::expected<void, IoError> TestDisk::set_permissions(const fs::path& path,
                                                       fs::perms permissions) {
  return disk_.set_permissions(path, permissions);
}

// The File comes straight from the wrapped disk, so later calls on it bypass this class; an
// override must return its own File to watch them.
std::expected<std::unique_ptr<Disk::File>, IoError> TestDisk::create_new(const fs::path& path) {
  return disk_.create_new(path);
}

std::expected<std::unique_ptr<Disk::File>, IoError> TestDisk::create_or_truncate(
    const fs::path& path) {
  return disk_.create_or_truncate(path);
}

std::expected<void, IoError> TestDisk::check_writable(const fs::path& path) {
  return disk_.check_writable(path);
}

// Both arguments have the same type, so swapping them would still compile.
std::expected<void, IoError> TestDisk::rename_over(const fs::path& from, const fs::path& to) {
  return disk_.rename_over(from, to);
}

std::expected<void, IoError> TestDisk::sync_folder(const fs::path& folder) {
  return disk_.sync_folder(folder);
}

// Returns void, so callers get no IoError from here.
void TestDisk::remove(const fs::path& path) { disk_.remove(path); }

}  // namespace test_support
