/*
 * Walks the current folder and what lies below it depth-first, handing out one matching regular
 * file per call of next(). The walk's state is a stack of open directory iterators with the
 * innermost folder on top, so each call resumes where the last one stopped. Folders that cannot be
 * opened are passed over; only a failure to find the current folder reaches the caller as an
 * error.
 */
#include "common/formats/walk_dir.h"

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
  // The suffix match is case-sensitive: with ".txt", "a.txt" passes and "a.TXT" does not.
  return has_extension && file_name.find("Zusammenfassung") == std::string_view::npos &&
         file_name != log::log_file_name();
}

DirWalk::DirWalk(fs::directory_iterator root, std::span<const std::string_view> extensions)
    : extensions_(extensions) {
  open_folders_.push_back(std::move(root));
}

std::optional<Candidate> DirWalk::next() {
  while (!open_folders_.empty()) {
    // The push_back below may move the stack's elements, so this reference must not be used after
    // it.
    auto& folder = open_folders_.back();
    if (folder == fs::directory_iterator()) {
      open_folders_.pop_back();
      continue;
    }
    std::error_code status_error;
    // Links are not followed: a link to a folder counts as neither folder nor regular file and is
    // skipped, so links cannot lead the walk in circles.
    const fs::file_status status = folder->symlink_status(status_error);
    // Copied before the increment, which moves the iterator on to another entry.
    fs::path path = folder->path();
    std::error_code walk_error;
    folder.increment(walk_error);  // on an error the folder ends here
    if (status_error) continue;
    if (fs::is_directory(status)) {
      // Pre-order: the subfolder's entries come before the next entry here.
      std::error_code open_error;
      fs::directory_iterator subfolder(path, open_error);
      if (!open_error) open_folders_.push_back(std::move(subfolder));
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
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
