// The entries of one folder as the system lists them, with their types.
// posix/folder_listing.cc and win32/folder_listing.cc read the listing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace common::system {

// The type of a folder entry as the listing gives it: a link is a link,
// whatever it points to.
enum class EntryType { File, Folder, Link, Other };

struct FolderEntry {
  std::filesystem::path path;  // the folder's path joined with the entry's name
  EntryType type;
};

// The entries of one folder, without "." and "..", in the order the file
// system lists them.
class FolderListing {
 public:
  // Nothing when the folder cannot be opened or listed.
  static std::optional<FolderListing> open(const std::filesystem::path& folder);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  ~FolderListing();

  // The next entry; nothing at the end, and from an error on.
  std::optional<FolderEntry> next();

 private:
  struct State;  // the system's handle, one per system
  explicit FolderListing(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace common::system
