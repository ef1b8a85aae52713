// Windows: FindFirstFileExW, past 260 characters through long_path.
#include "common/system/folder_listing.h"

#include <windows.h>

#include <string_view>

#include "common/system/paths.h"

namespace common::system {

namespace fs = std::filesystem;

struct FolderListing::State {
  HANDLE find;
  WIN32_FIND_DATAW found;
  bool found_is_new;  // `found` holds an entry that next() has not given yet
  fs::path folder;

  ~State() { ::FindClose(find); }
};

FolderListing::FolderListing(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderListing::FolderListing(FolderListing&& other) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&& other) noexcept = default;
FolderListing::~FolderListing() = default;

std::optional<FolderListing> FolderListing::open(const fs::path& folder) {
  auto state = std::make_unique<State>();
  const fs::path pattern = long_path(folder) / L"*";
  state->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->find == INVALID_HANDLE_VALUE) return std::nullopt;
  state->found_is_new = true;
  state->folder = folder;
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

std::optional<FolderEntry> FolderListing::next() {
  while (state_) {
    if (!state_->found_is_new && !::FindNextFileW(state_->find, &state_->found)) {
      state_.reset();  // the end, or an error: the folder ends here
      break;
    }
    state_->found_is_new = false;
    const std::wstring_view name = state_->found.cFileName;
    if (name == L"." || name == L"..") continue;
    return FolderEntry{state_->folder / name, type_of(state_->found)};
  }
  return std::nullopt;
}

}  // namespace common::system
