#include "support/reordering_disk.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;
using common::system::FolderEntry;
using common::system::IoError;

namespace {

// A whole listing, read at once and handed on in another order.
class ListedAtOnce final : public common::system::Disk::Listing {
 public:
  explicit ListedAtOnce(std::vector<FolderEntry> entries) : entries_(std::move(entries)) {}
  std::expected<std::optional<FolderEntry>, IoError> next() override {
    if (next_ == entries_.size()) return std::nullopt;
    return entries_[next_++];
  }

 private:
  std::vector<FolderEntry> entries_;
  std::size_t next_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<common::system::Disk::Listing>, IoError> ReorderingDisk::list_folder(
    const fs::path& folder) {
  auto listing = TestDisk::list_folder(folder);
  if (!listing) return std::unexpected(listing.error());
  std::vector<FolderEntry> entries;
  while (true) {
    auto entry = (*listing)->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    entries.push_back(std::move(**entry));
  }
  const auto by_name = [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; };
  switch (order_) {
    case Order::ByName: std::sort(entries.begin(), entries.end(), by_name); break;
    case Order::AgainstName:
      std::sort(entries.begin(), entries.end(), by_name);
      std::reverse(entries.begin(), entries.end());
      break;
    case Order::Shuffled: {
      std::sort(entries.begin(), entries.end(), by_name);
      // Seeded by the names listed, not by how the folder's path is spelled.
      std::uint64_t names = seed_;
      for (const auto& entry : entries) {
        names = names * 31 + std::hash<fs::path::string_type>{}(entry.path.filename().native());
      }
      std::mt19937_64 random(names);
      std::shuffle(entries.begin(), entries.end(), random);
      break;
    }
  }
  return std::make_unique<ListedAtOnce>(std::move(entries));
}

}  // namespace test_support
