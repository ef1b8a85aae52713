#include "common/system/folder_listing.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace common::system {
namespace {

namespace fs = std::filesystem;

// Each entry once, "." and ".." left out, a link as a link whatever it
// points to; where the listing does not say, entry_type tells the same.
TEST(FolderListing, ListsEachEntryOnceWithItsType) {
  test_support::TempDir dir;
  test_support::write_file(dir / "Export_048274_11_2023.csv", "");
  fs::create_directory(dir / "Berlin");
  std::map<std::string, EntryType> expected{{"Export_048274_11_2023.csv", EntryType::File},
                                            {"Berlin", EntryType::Folder}};
  std::error_code no_links;  // Windows without the right to make links
  fs::create_directory_symlink(dir / "Berlin", dir / "Verknuepfung", no_links);
  if (!no_links) expected["Verknuepfung"] = EntryType::Link;

  auto listing = FolderListing::open(dir.path());
  ASSERT_TRUE(listing);
  std::map<std::string, EntryType> listed;
  while (true) {
    auto entry = listing->next();
    ASSERT_TRUE(entry);
    if (!*entry) break;
    const std::string name = (*entry)->path.filename().string();
    EXPECT_EQ((*entry)->path, dir / name);
    EntryType type = (*entry)->type;
    if (type == EntryType::Unknown) {
      auto looked_up = entry_type((*entry)->path);
      ASSERT_TRUE(looked_up);
      type = *looked_up;
    }
    EXPECT_TRUE(listed.emplace(name, type).second) << name << " listed twice";
    EXPECT_EQ(entry_type((*entry)->path), type) << name;
  }
  EXPECT_EQ(listed, expected);
}

TEST(FolderListing, AFolderThatIsNotThereFailsAsNotFound) {
  test_support::TempDir dir;
  const auto listing = FolderListing::open(dir / "fehlt");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace common::system
