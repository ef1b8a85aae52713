// The base of the tests' disks: every call goes to the disk it wraps, the
// real file system unless a test gives another (such as another test disk),
// one try each. A test disk overrides the calls it watches, slows down or
// makes fail, and the passes get it wrapped in a patient disk whose patience
// only counts its waits, so no test sleeps for real.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/system/disk.h"
#include "common/system/patient_disk.h"
#include "support/quick_patience.h"

namespace test_support {

class TestDisk : public common::system::Disk {
 public:
  explicit TestDisk(common::system::Disk& disk = common::system::real_disk()) : disk_(disk) {}
  TestDisk(const TestDisk&) = delete;
  TestDisk& operator=(const TestDisk&) = delete;

  std::expected<std::filesystem::path, common::system::IoError> current_dir() override;
  std::expected<common::system::FileRead, common::system::IoError> read_file(
      const std::filesystem::path& path, std::string& buffer) override;
  std::expected<std::unique_ptr<Listing>, common::system::IoError> list_folder(
      const std::filesystem::path& folder) override;
  std::expected<common::system::EntryType, common::system::IoError> entry_type(
      const std::filesystem::path& path) override;
  std::expected<bool, common::system::IoError> entry_exists(
      const std::filesystem::path& path) override;
  std::expected<std::optional<std::filesystem::perms>, common::system::IoError> file_permissions(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> set_permissions(
      const std::filesystem::path& path, std::filesystem::perms permissions) override;
  std::expected<std::unique_ptr<File>, common::system::IoError> create_new(
      const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<File>, common::system::IoError> create_or_truncate(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> check_writable(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> rename_over(
      const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, common::system::IoError> sync_folder(
      const std::filesystem::path& folder) override;
  void remove(const std::filesystem::path& path) override;

  // This disk as the passes get it: its failures waited out by a patience
  // that only counts.
  common::system::PatientDisk& patient() { return patient_; }
  QuickPatience& quick_patience() { return patience_; }

 private:
  common::system::Disk& disk_;
  QuickPatience patience_;
  common::system::PatientDisk patient_{*this, patience_.get()};
};

}  // namespace test_support
