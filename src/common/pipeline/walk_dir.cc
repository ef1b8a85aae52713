#include "common/pipeline/walk_dir.h"

#include <system_error>

#include "common/log.h"
#include "common/platform.h"

namespace common::formats {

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

DirWalk::DirWalk(fs::directory_iterator root, std::span<const std::string_view> extensions)
    : extensions_(extensions) {
  open_folders_.push_back(std::move(root));
}

std::optional<Candidate> DirWalk::next() {
  while (!open_folders_.empty()) {
    auto& folder = open_folders_.back();
    if (folder == fs::directory_iterator()) {
      open_folders_.pop_back();
      continue;
    }
    // The type comes from the listing where the file system gives it, which
    // saves a status call per entry. Links are neither followed nor entered.
    std::error_code type_error;
    const bool is_link = folder->is_symlink(type_error);
    const bool is_folder = !is_link && !type_error && folder->is_directory(type_error);
    const bool is_file = !is_link && !is_folder && !type_error && folder->is_regular_file(type_error);
    fs::path path = folder->path();
    std::error_code walk_error;
    folder.increment(walk_error);  // on an error the folder ends here
    if (type_error) continue;
    if (is_folder) {
      // Pre-order: the subfolder's entries come before the next entry here.
      std::error_code open_error;
      fs::directory_iterator subfolder(path, open_error);
      if (!open_error) open_folders_.push_back(std::move(subfolder));
      continue;
    }
    if (!is_file) continue;
    std::string name = platform::file_name_lossy(path);
    if (is_candidate_name(name, extensions_)) return Candidate{std::move(path), std::move(name)};
  }
  return std::nullopt;
}

std::expected<DirWalk, FormatError> walk_dir(std::span<const std::string_view> extensions) {
  auto start = platform::current_dir();
  if (!start) return std::unexpected(FormatError(start.error()));
  std::error_code open_error;
  fs::directory_iterator root(*start, open_error);
  // An unreadable start folder yields no candidates, like any other folder.
  return DirWalk(open_error ? fs::directory_iterator() : std::move(root), extensions);
}

}  // namespace common::formats
