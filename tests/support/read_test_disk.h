// Disks for tests of the reading pass: the real disk for writing, and
// reading made a test's own. SlowDisk waits a time of its own before each
// read of a real file and makes chosen files fail: it stands in for a file
// server or a virus scanner, and shuffles the order in which reads finish.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "common/pipeline/disk.h"
#include "support/quick_patience.h"

namespace test_support {

// The real disk for everything but reading, which a test disk derived from
// this one makes its own; its patience only counts the waits.
class ReadTestDisk : public common::pipeline::Disk {
 public:
  std::expected<std::unique_ptr<Listing>, common::system::IoError> list_folder(
      const std::filesystem::path& folder) override;
  std::expected<common::system::EntryType, common::system::IoError> entry_type(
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

class SlowDisk final : public ReadTestDisk {
 public:
  // Every read waits up to `longest_wait`, the same for a file name and
  // `seed` on every run, and different from file to file.
  SlowDisk(unsigned seed, std::chrono::microseconds longest_wait);

  // Reading the file at `path` fails with `error`, after its wait.
  void fail_reading(const std::filesystem::path& path, common::system::IoError error);

  std::expected<void, common::system::IoError> read_file_once(const std::filesystem::path& path,
                                                              std::string& buffer) override;

 private:
  std::chrono::microseconds wait_for(const std::filesystem::path& path) const;

  unsigned seed_;
  std::chrono::microseconds longest_wait_;
  std::map<std::filesystem::path, common::system::IoError> failures_;  // set before reading
};

}  // namespace test_support
