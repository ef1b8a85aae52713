// A disk that lists every folder in an order of the test's choosing: by
// name, against it, or shuffled by a seed. What a run reads must not depend
// on the order a file system lists a folder in; a test runs one tree in
// several orders to show it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "support/test_disk.h"

namespace test_support {

class ReorderingDisk : public TestDisk {
 public:
  enum class Order { ByName, AgainstName, Shuffled };
  // `seed` chooses the shuffle; each folder is shuffled by it and the names
  // it lists. The listings are those of `disk`.
  explicit ReorderingDisk(Order order, std::uint64_t seed = 0,
                          common::system::Disk& disk = common::system::real_disk())
      : TestDisk(disk), order_(order), seed_(seed) {}

  std::expected<std::unique_ptr<Listing>, common::system::IoError> list_folder(
      const std::filesystem::path& folder) override;

 private:
  Order order_;
  std::uint64_t seed_;
};

}  // namespace test_support
