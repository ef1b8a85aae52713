// Windows: FindFirstFileExW, past 260 characters through long_path.
#include "common/system/folder_listing.h"

#include <windows.h>

#include <string_view>

#include "common/system/paths.h"

namespace common::system {

namespace fs = std::filesystem;

struct FolderListing::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW found;
  bool found_is_new = false;  // `found` holds an entry that next() has not given yet
  fs::path folder;

  ~State() {
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&& other) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&& other) noexcept = default;
FolderListing::~FolderListing() = default;

namespace {

HANDLE find_first(const fs::path& pattern, WIN32_FIND_DATAW& found) {
  return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                            nullptr, FIND_FIRST_EX_LARGE_FETCH);
}

}  // namespace

std::expected<FolderListing, IoError> FolderListing::open(const fs::path& folder) {
  auto state = std::make_unique<State>();
  state->folder = folder;
  state->find = find_first(long_path(folder) / L"*", state->found);
  if (state->find == INVALID_HANDLE_VALUE) {
    // The root of an empty drive or share lists nothing, not even "." and
    // "..": Windows says "file not found" for it.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return std::unexpected(IoError::last_os_error());
    return FolderListing(std::move(state));
  }
  state->found_is_new = true;
  return FolderListing(std::move(state));
}

namespace {

// Symbolic links and junctions are links; other reparse points, such as
// the placeholders of cloud files, are what their attributes say.
EntryType type_of(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
       found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return EntryType::Link;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
  return EntryType::File;
}

}  // namespace

std::expected<std::optional<FolderEntry>, IoError> FolderListing::next() {
  while (state_ && state_->find != INVALID_HANDLE_VALUE) {
    if (!state_->found_is_new && !::FindNextFileW(state_->find, &state_->found)) {
      const DWORD error = ::GetLastError();
      state_.reset();
      if (error != ERROR_NO_MORE_FILES) return std::unexpected(IoError::from_os(error));
      return std::nullopt;
    }
    state_->found_is_new = false;
    const std::wstring_view name = state_->found.cFileName;
    if (name == L"." || name == L"..") continue;
    return FolderEntry{state_->folder / name, type_of(state_->found)};
  }
  state_.reset();
  return std::nullopt;
}

std::expected<EntryType, IoError> entry_type(const fs::path& path) {
  // Finding the entry itself gives its attributes and its reparse tag, as a
  // listing of its folder does.
  WIN32_FIND_DATAW found;
  const HANDLE find = find_first(long_path(path), found);
  if (find == INVALID_HANDLE_VALUE) return std::unexpected(IoError::last_os_error());
  ::FindClose(find);
  return type_of(found);
}

}  // namespace common::system
