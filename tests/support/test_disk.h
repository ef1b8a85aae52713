// The base of the tests' disks: every call goes to the real file system, and
// the patience only counts its waits, so no test sleeps for real. A test
// disk overrides the calls it watches, slows down or makes fail.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/pipeline/disk.h"
#include "support/quick_patience.h"

namespace test_support {

class TestDisk : public common::pipeline::Disk {
 public:
  std::expected<void, common::system::IoError> read_file_once(const std::filesystem::path& path,
                                                              std::string& buffer) override;
  std::expected<std::unique_ptr<Listing>, common::system::IoError> list_folder(
      const std::filesystem::path& folder) override;
  std::expected<common::system::EntryType, common::system::IoError> entry_type(
      const std::filesystem::path& path) override;
  std::expected<bool, common::system::IoError> entry_exists(
      const std::filesystem::path& path) override;
  std::expected<std::optional<std::filesystem::perms>, common::system::IoError> file_permissions(
      const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<File>, common::system::IoError> create_new(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> check_writable(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> rename_over(
      const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, common::system::IoError> sync_folder(
      const std::filesystem::path& folder) override;
  void remove(const std::filesystem::path& path) override;

  common::system::Patience& patience() override { return patience_.get(); }
  QuickPatience& quick_patience() { return patience_; }

 private:
  QuickPatience patience_;
};

}  // namespace test_support
