#include "common/pipeline/walk_dir.h"

#include "common/log/log.h"
#include "common/system/paths.h"

namespace common::pipeline {

namespace fs = std::filesystem;

bool is_candidate_name(std::string_view file_name, std::span<const std::string_view> extensions) {
  bool has_extension = false;
  for (const auto extension : extensions) {
    if (file_name.ends_with(extension)) {
      has_extension = true;
      break;
    }
  }
  return has_extension && file_name.find(OUTPUT_MARK) == std::string_view::npos &&
         file_name != log::log_file_name();
}

// A folder being listed. The listing is opened when the walk gets to it.
struct DirWalk::OpenFolder {
  fs::path path;
  std::unique_ptr<system::Disk::Listing> listing;
  std::size_t handed_on = 0;  // entries the listing gave
};

DirWalk::DirWalk(fs::path start, std::unique_ptr<system::Disk::Listing> listing,
                 std::span<const std::string_view> extensions, system::PatientDisk& disk)
    : start_(std::move(start)), extensions_(extensions), disk_(&disk) {
  open_folders_.push_back({start_, std::move(listing), 0});
}

DirWalk::DirWalk(DirWalk&&) noexcept = default;
DirWalk& DirWalk::operator=(DirWalk&&) noexcept = default;
DirWalk::~DirWalk() = default;

std::expected<std::optional<system::FolderEntry>, system::IoError> DirWalk::next_entry(
    OpenFolder& folder) {
  if (!folder.listing) {
    auto listing = disk_->list_folder(folder.path);
    if (!listing) return std::unexpected(listing.error());
    folder.listing = std::move(*listing);
  }
  auto entry = folder.listing->next();
  if (entry && *entry) ++folder.handed_on;
  return entry;
}

WalkItem DirWalk::lost(const fs::path& path, WalkItem::Kind kind, system::IoError error) const {
  return WalkItem{path, system::path_to_utf8(path.lexically_relative(start_)), kind,
                  std::move(error)};
}

std::optional<WalkItem> DirWalk::next() {
  while (!open_folders_.empty()) {
    OpenFolder& folder = open_folders_.back();
    auto entry = next_entry(folder);
    if (!entry) {
      const bool is_start = open_folders_.size() == 1;
      const auto kind = entry.error().kind();
      // An office may keep a folder from the tool on purpose, and a folder
      // removed meanwhile held nothing to read: both pass without a word.
      const bool silent =
          !is_start && folder.handed_on == 0 &&
          (kind == system::ErrorKind::PermissionDenied || kind == system::ErrorKind::NotFound);
      WalkItem failed =
          lost(folder.path,
               is_start ? WalkItem::Kind::UnlistableStartFolder : WalkItem::Kind::UnlistableFolder,
               entry.error());
      if (is_start) {
        open_folders_.clear();
      } else {
        open_folders_.pop_back();
      }
      if (silent) continue;
      return failed;
    }
    std::optional<system::FolderEntry>& next = *entry;
    if (!next) {
      open_folders_.pop_back();
      continue;
    }
    system::FolderEntry& found = *next;
    if (found.type == system::EntryType::Unknown) {
      auto type = disk_->entry_type(found.path);
      if (!type) {
        // Not even a file that vanished meanwhile is passed over: it might
        // have been a folder full of exports.
        return lost(found.path, WalkItem::Kind::UnknownEntry, type.error());
      }
      found.type = *type;
    }
    if (found.type == system::EntryType::Folder) {
      // Pre-order: the subfolder's entries come before the next entry here.
      open_folders_.push_back({std::move(found.path), nullptr, 0});
      continue;
    }
    // Links are neither followed nor entered.
    if (found.type != system::EntryType::File) continue;
    std::string name = system::file_name_lossy(found.path);
    if (is_candidate_name(name, extensions_)) {
      return WalkItem{std::move(found.path), std::move(name), WalkItem::Kind::File, std::nullopt};
    }
  }
  return std::nullopt;
}

std::expected<DirWalk, system::IoError> walk_dir(std::span<const std::string_view> extensions,
                                                 system::PatientDisk& disk) {
  auto start = disk.current_dir();
  if (!start) return std::unexpected(start.error());
  // The user started the tool in this folder: that it cannot be listed, for
  // whatever reason, ends the pass before anything is read.
  auto listing = disk.list_folder(*start);
  if (!listing) return std::unexpected(listing.error());
  return DirWalk(std::move(*start), std::move(*listing), extensions, disk);
}

}  // namespace common::pipeline
