// POSIX systems: readdir, with the type the listing gives where it does.
#include "common/system/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

namespace common::system {

namespace fs = std::filesystem;

struct FolderListing::State {
  DIR* dir;
  fs::path folder;

  ~State() { ::closedir(dir); }
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&& other) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&& other) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderListing> FolderListing::open(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  return FolderListing(std::make_unique<State>(dir, folder));
}

namespace {

// The type from the listing where the file system gives it, which saves a
// status call per entry; a link is not followed.
EntryType type_of(DIR* dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Folder;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: break;
    default: return EntryType::Other;
  }
  struct stat st;
  if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
  if (S_ISREG(st.st_mode)) return EntryType::File;
  if (S_ISDIR(st.st_mode)) return EntryType::Folder;
  if (S_ISLNK(st.st_mode)) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace

std::optional<FolderEntry> FolderListing::next() {
  if (!state_) return std::nullopt;
  while (const dirent* entry = ::readdir(state_->dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return FolderEntry{state_->folder / name, type_of(state_->dir, *entry)};
  }
  state_.reset();  // the end, or an error: the folder ends here
  return std::nullopt;
}

}  // namespace common::system
