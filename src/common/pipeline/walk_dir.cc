#include "common/pipeline/walk_dir.h"

#include "common/log/log.h"
#include "common/system/paths.h"

namespace common::pipeline {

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

DirWalk::DirWalk(std::optional<system::FolderListing> root,
                 std::span<const std::string_view> extensions)
    : extensions_(extensions) {
  if (root) open_folders_.push_back(std::move(*root));
}

std::optional<Candidate> DirWalk::next() {
  while (!open_folders_.empty()) {
    auto entry = open_folders_.back().next();
    if (!entry) {
      open_folders_.pop_back();
      continue;
    }
    if (entry->type == system::EntryType::Folder) {
      // Pre-order: the subfolder's entries come before the next entry here.
      // A folder that cannot be listed is skipped.
      if (auto subfolder = system::FolderListing::open(entry->path)) {
        open_folders_.push_back(std::move(*subfolder));
      }
      continue;
    }
    // Links are neither followed nor entered.
    if (entry->type != system::EntryType::File) continue;
    std::string name = system::file_name_lossy(entry->path);
    if (is_candidate_name(name, extensions_)) {
      return Candidate{std::move(entry->path), std::move(name)};
    }
  }
  return std::nullopt;
}

std::expected<DirWalk, system::IoError> walk_dir(std::span<const std::string_view> extensions) {
  auto start = system::current_dir();
  if (!start) return std::unexpected(start.error());
  // An unreadable start folder yields no candidates, like any other folder.
  return DirWalk(system::FolderListing::open(*start), extensions);
}

}  // namespace common::pipeline
