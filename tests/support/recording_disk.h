// A disk for tests: it writes to the real file system, keeps a list of what
// was done, in order, and makes a chosen operation fail.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_disk.h"

namespace test_support {

// Operations are recorded as text with file names only, e.g. "create a.csv.7.tmp",
// "write a.csv.7.tmp", "start write-back a.csv.7.tmp", "sync a.csv.7.tmp",
// "close a.csv.7.tmp", "check writable a.csv", "rename a.csv.7.tmp a.csv",
// "sync folder", "remove a.csv.7.tmp". Temporary names show "<pid>" for the
// process id.
class RecordingDisk final : public TestDisk {
 public:
  using TestDisk::TestDisk;

  std::vector<std::string> operations;

  // Makes the operation with this index (counting from 0 over every
  // recorded operation) fail with `error` instead of running it.
  void fail_at(std::size_t index, common::system::IoError error);
  // Makes the first `times` operations recorded as `operation` fail with
  // `error` instead of running them.
  void fail(std::string operation, common::system::IoError error, std::size_t times);

  // Reads, listings and status lookups are passed on unrecorded: they come
  // from several threads at once, or only ask.
  std::expected<std::unique_ptr<File>, common::system::IoError> create_new(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> check_writable(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> rename_over(
      const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, common::system::IoError> sync_folder(
      const std::filesystem::path& folder) override;
  void remove(const std::filesystem::path& path) override;

  // Records `operation`; the failure to return instead of running it, if any.
  std::optional<common::system::IoError> record(std::string operation);

 private:
  struct Failing {
    std::string operation;
    common::system::IoError error;
    std::size_t times;
  };

  std::optional<std::size_t> fail_index_;
  std::optional<common::system::IoError> fail_error_;
  std::vector<Failing> failing_;
};

}  // namespace test_support
