#include "common/pipeline/disk.h"

#include <system_error>

#include "common/platform.h"

namespace common::formats {

namespace {

class RealFile final : public Disk::File {
 public:
  explicit RealFile(platform::WritableFile file) : file_(std::move(file)) {}

  std::expected<void, IoError> write(std::string_view bytes) override { return file_.write(bytes); }
  void start_write_back() override { file_.start_write_back(); }
  std::expected<void, IoError> sync() override { return file_.sync(); }
  std::expected<void, IoError> close() override { return file_.close(); }

 private:
  platform::WritableFile file_;
};

class RealDisk final : public Disk {
 public:
  std::expected<std::unique_ptr<File>, IoError> create_new(
      const std::filesystem::path& path) override {
    auto file = platform::WritableFile::create_new(path);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<RealFile>(std::move(*file));
  }
  std::expected<void, IoError> check_writable(const std::filesystem::path& path) override {
    return platform::check_writable(path);
  }
  std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                           const std::filesystem::path& to) override {
    return platform::rename_over(from, to);
  }
  std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) override {
    return platform::sync_folder(folder);
  }
  void remove(const std::filesystem::path& path) override {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

}  // namespace

Disk& real_disk() {
  static RealDisk disk;
  return disk;
}

}  // namespace common::formats
