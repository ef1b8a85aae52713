// The registry of temporary files: what the clean-up of a stop removes.
#include "common/system/temporary_files.h"

#include <expected>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Makes a file at `path` through the registry.
std::expected<void, int> make_file(const fs::path& path) {
  return common::system::temporary_files::make(path, [&]() -> std::expected<void, int> {
    write_file(path, "part of an import file");
    return {};
  });
}

TEST(TemporaryFiles, AStopRemovesTheFilesMadeAndNotYetGivenUpAndNothingElse) {
  TempDir dir;
  const fs::path made = dir / "made.csv.1.tmp";
  const fs::path renamed = dir / "renamed.csv.1.tmp";
  const fs::path removed = dir / "removed.csv.1.tmp";
  const fs::path folder_in_the_way = dir / "folder.csv.1.tmp";
  const fs::path earlier = dir / "renamed.csv";
  write_file(earlier, "earlier import file");
  fs::create_directory(folder_in_the_way);

  ASSERT_TRUE(make_file(made));
  ASSERT_TRUE(make_file(renamed));
  common::system::temporary_files::give_up(renamed, [&] { fs::rename(renamed, earlier); });
  ASSERT_TRUE(make_file(removed));
  common::system::temporary_files::give_up(removed, [&] { fs::remove(removed); });
  // A name that could not be made is not this run's.
  ASSERT_FALSE(common::system::temporary_files::make(
      folder_in_the_way, []() -> std::expected<void, int> { return std::unexpected(17); }));

  {
    std::lock_guard stop(common::system::temporary_files::lock());
    common::system::temporary_files::remove_all();
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(test_support::read_file(earlier), "part of an import file");
  EXPECT_TRUE(fs::is_directory(folder_in_the_way));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
