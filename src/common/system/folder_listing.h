// The entries of one folder as the system lists them, with their types.
// posix/folder_listing.cc and win32/folder_listing.cc read the listing.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/system/io_error.h"

namespace common::system {

// The type of a folder entry as the listing gives it: a link is a link,
// whatever it points to. Unknown where the file system's listing does not
// say; entry_type() then tells.
enum class EntryType { File, Folder, Link, Other, Unknown };

struct FolderEntry {
  std::filesystem::path path;  // the folder's path joined with the entry's name
  EntryType type;
};

// The entries of one folder, without "." and "..", in the order the file
// system lists them.
class FolderListing {
 public:
  static std::expected<FolderListing, IoError> open(const std::filesystem::path& folder);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  ~FolderListing();

  // The next entry, nothing at the end, or why the rest cannot be listed;
  // after an error the listing is over (open the folder again to go on).
  std::expected<std::optional<FolderEntry>, IoError> next();

 private:
  struct State;  // the system's handle, one per system
  explicit FolderListing(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The type of the entry at `path` itself (a link is not followed): one
// status lookup, for an entry whose listing said Unknown.
std::expected<EntryType, IoError> entry_type(const std::filesystem::path& path);

}  // namespace common::system
