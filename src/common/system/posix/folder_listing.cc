// POSIX systems: readdir, with the type the listing gives where it does.
#include "common/system/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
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

std::expected<FolderListing, IoError> FolderListing::open(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::unexpected(IoError::last_os_error());
  return FolderListing(std::make_unique<State>(dir, folder));
}

namespace {

// The type from the listing where the file system gives it, which saves a
// status call per entry; a link is not followed.
EntryType type_of(const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Folder;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: return EntryType::Unknown;
    default: return EntryType::Other;
  }
}

}  // namespace

std::expected<std::optional<FolderEntry>, IoError> FolderListing::next() {
  if (!state_) return std::nullopt;
  for (;;) {
    // readdir leaves errno alone at the end and sets it on an error.
    errno = 0;
    const dirent* entry = ::readdir(state_->dir);
    if (entry == nullptr) {
      const int error = errno;
      state_.reset();
      if (error != 0) return std::unexpected(IoError::from_os(error));
      return std::nullopt;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return FolderEntry{state_->folder / name, type_of(*entry)};
  }
}

std::expected<EntryType, IoError> entry_type(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(IoError::last_os_error());
  if (S_ISREG(st.st_mode)) return EntryType::File;
  if (S_ISDIR(st.st_mode)) return EntryType::Folder;
  if (S_ISLNK(st.st_mode)) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace common::system
