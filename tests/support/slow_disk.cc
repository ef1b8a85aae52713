#include "support/slow_disk.h"

#include <functional>
#include <random>
#include <thread>

#include "common/system/paths.h"

namespace test_support {

namespace fs = std::filesystem;
using common::system::IoError;

SlowDisk::SlowDisk(unsigned seed, std::chrono::microseconds longest_wait,
                   common::system::Disk& disk)
    : TestDisk(disk), seed_(seed), longest_wait_(longest_wait) {}

void SlowDisk::fail_reading(const fs::path& path, IoError error) {
  failures_.insert_or_assign(path, std::move(error));
}

std::chrono::microseconds SlowDisk::wait_for(const fs::path& path) const {
  const auto name = common::system::path_to_utf8(path.filename());
  std::mt19937 draw(seed_ ^ static_cast<unsigned>(std::hash<std::string>{}(name)));
  return std::chrono::microseconds(
      std::uniform_int_distribution<long long>(0, longest_wait_.count())(draw));
}

std::expected<common::system::FileRead, IoError> SlowDisk::read_file(const fs::path& path,
                                                                     std::string& buffer) {
  std::this_thread::sleep_for(wait_for(path));
  if (const auto failure = failures_.find(path); failure != failures_.end()) {
    buffer.clear();
    return std::unexpected(failure->second);
  }
  return TestDisk::read_file(path, buffer);
}

}  // namespace test_support
