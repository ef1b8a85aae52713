#include "common/system/disk.h"

#include "common/system/files.h"
#include "common/system/paths.h"

namespace common::system {

std::expected<void, IoError> Disk::File::write_parts(std::span<std::string_view>& parts) {
  while (!parts.empty()) {
    if (!parts.front().empty()) {
      if (auto written = write_rest(parts.front()); !written) return written;
    }
    parts = parts.subspan(1);
  }
  return {};
}

namespace {

class RealFile final : public Disk::File {
 public:
  explicit RealFile(WritableFile file) : file_(std::move(file)) {}

  std::expected<void, IoError> write_rest(std::string_view& bytes) override {
    return file_.write_rest(bytes);
  }
  std::expected<void, IoError> write_parts(std::span<std::string_view>& parts) override {
    return file_.write_parts(parts);
  }
  void start_write_back() override { file_.start_write_back(); }
  std::expected<void, IoError> sync() override { return file_.sync(); }
  std::expected<void, IoError> close() override { return file_.close(); }

 private:
  WritableFile file_;
};

class RealListing final : public Disk::Listing {
 public:
  explicit RealListing(FolderListing listing) : listing_(std::move(listing)) {}

  std::expected<std::optional<FolderEntry>, IoError> next() override { return listing_.next(); }

 private:
  FolderListing listing_;
};

std::expected<std::unique_ptr<Disk::File>, IoError> as_disk_file(
    std::expected<WritableFile, IoError> file) {
  if (!file) return std::unexpected(file.error());
  return std::make_unique<RealFile>(std::move(*file));
}

class RealDisk final : public Disk {
 public:
  std::expected<std::filesystem::path, IoError> current_dir() override {
    return system::current_dir();
  }
  std::expected<FileRead, IoError> read_file(const std::filesystem::path& path,
                                             std::string& buffer) override {
    return system::read_file(path, buffer);
  }
  std::expected<std::unique_ptr<Listing>, IoError> list_folder(
      const std::filesystem::path& folder) override {
    auto listing = FolderListing::open(folder);
    if (!listing) return std::unexpected(listing.error());
    return std::make_unique<RealListing>(std::move(*listing));
  }
  std::expected<EntryType, IoError> entry_type(const std::filesystem::path& path) override {
    return system::entry_type(path);
  }
  std::expected<bool, IoError> entry_exists(const std::filesystem::path& path) override {
    return system::entry_exists(path);
  }
  std::expected<std::optional<std::filesystem::perms>, IoError> file_permissions(
      const std::filesystem::path& path) override {
    return system::file_permissions(path);
  }
  std::expected<void, IoError> set_permissions(const std::filesystem::path& path,
                                               std::filesystem::perms permissions) override {
    return system::set_permissions(path, permissions);
  }
  std::expected<std::unique_ptr<File>, IoError> create_new(
      const std::filesystem::path& path) override {
    return as_disk_file(WritableFile::create_new(path));
  }
  std::expected<std::unique_ptr<File>, IoError> create_or_truncate(
      const std::filesystem::path& path) override {
    return as_disk_file(WritableFile::create_or_truncate(path));
  }
  std::expected<void, IoError> check_writable(const std::filesystem::path& path) override {
    return system::check_writable(path);
  }
  std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                           const std::filesystem::path& to) override {
    return system::rename_over(from, to);
  }
  std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) override {
    return system::sync_folder(folder);
  }
  void remove(const std::filesystem::path& path) override { remove_file(path); }
};

}  // namespace

Disk& real_disk() {
  static RealDisk disk;
  return disk;
}

}  // namespace common::system
