// A disk for tests of the reading pass: it waits a time of its own before
// each read of a file and makes chosen files fail. It stands in for a
// file server or a virus scanner, and shuffles the order in which reads
// finish.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/test_disk.h"

namespace test_support {

class SlowDisk final : public TestDisk {
 public:
  // Every read waits up to `longest_wait`, the same for a file name and
  // `seed` on every run, and different from file to file, before it goes
  // to `disk`.
  SlowDisk(unsigned seed, std::chrono::microseconds longest_wait,
           common::system::Disk& disk = common::system::real_disk());

  // Reading the file at `path` fails with `error`, after its wait.
  void fail_reading(const std::filesystem::path& path, common::system::IoError error);

  std::expected<common::system::FileRead, common::system::IoError> read_file(
      const std::filesystem::path& path, std::string& buffer) override;

 private:
  std::chrono::microseconds wait_for(const std::filesystem::path& path) const;

  unsigned seed_;
  std::chrono::microseconds longest_wait_;
  std::map<std::filesystem::path, common::system::IoError> failures_;  // set before reading
};

}  // namespace test_support
