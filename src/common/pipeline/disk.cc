/*
 * Implements the disk interface on the real file system by forwarding each call to the system
 * functions. Opening a file or a listing wraps the system object in a heap-allocated adapter,
 * which the caller then owns and uses through the abstract type. Errors are passed on unchanged
 * and nothing is retried at this level; patience() is not overridden, so callers wait with the
 * process's own.
 */
#include "common/pipeline/disk.h"

#include "common/system/files.h"

namespace common::pipeline {

namespace {

// Owns the open file by value, so the handle lives exactly as long as this adapter.
class RealFile final : public Disk::File {
 public:
  explicit RealFile(system::WritableFile file) : file_(std::move(file)) {}

  std::expected<void, system::IoError> write(std::string_view bytes) override {
    return file_.write(bytes);
  }
  // Gives no result, so a caller learns whether the bytes reached storage from sync().
  void start_write_back() override { file_.start_write_back(); }
  std::expected<void, system::IoError> sync() override { return file_.sync(); }
  std::expected<void, system::IoError> close() override { return file_.close(); }

 private:
  system::WritableFile file_;
};

class RealListing final : public Disk::Listing {
 public:
  explicit RealListing(system::FolderListing listing) : listing_(std::move(listing)) {}

  // An empty optional inside a successful result marks the end of the folder; an error means that
  // the listing broke off.
  std::expected<std::optional<system::FolderEntry>, system::IoError> next() override {
    return listing_.next();
  }

 private:
  system::FolderListing listing_;
};

class RealDisk final : public Disk {
 public:
  // One try only: the base class's read_file calls this again with the same buffer when it
  // retries. The disk has no members, so reading threads share no state through it.
  std::expected<void, system::IoError> read_file_once(const std::filesystem::path& path,
                                                      std::string& buffer) override {
    return system::read_file(path, buffer);
  }
  std::expected<std::unique_ptr<Listing>, system::IoError> list_folder(
      const std::filesystem::path& folder) override {
    auto listing = system::FolderListing::open(folder);
    if (!listing) return std::unexpected(listing.error());
    return std::make_unique<RealListing>(std::move(*listing));
  }
  std::expected<system::EntryType, system::IoError> entry_type(
      const std::filesystem::path& path) override {
    return system::entry_type(path);
  }
  std::expected<bool, system::IoError> entry_exists(const std::filesystem::path& path) override {
    return system::entry_exists(path);
  }
  std::expected<std::optional<std::filesystem::perms>, system::IoError> file_permissions(
      const std::filesystem::path& path) override {
    return system::file_permissions(path);
  }
  std::expected<std::unique_ptr<File>, system::IoError> create_new(
      const std::filesystem::path& path) override {
    // On failure no adapter is made, so a returned File always wraps a file that was opened.
    auto file = system::WritableFile::create_new(path);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<RealFile>(std::move(*file));
  }
  std::expected<void, system::IoError> check_writable(const std::filesystem::path& path) override {
    return system::check_writable(path);
  }
  std::expected<void, system::IoError> rename_over(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) override {
    return system::rename_over(from, to);
  }
  std::expected<void, system::IoError> sync_folder(const std::filesystem::path& folder) override {
    return system::sync_folder(folder);
  }
  void remove(const std::filesystem::path& path) override { system::remove_file(path); }
};

}  // namespace

Disk& real_disk() {
  // Made on the first call, which the language keeps safe when several threads arrive at once; all
  // callers share this one object and must not delete it.
  static RealDisk disk;
  return disk;
}

}  // namespace common::pipeline
