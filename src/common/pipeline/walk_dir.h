// Input discovery: the regular files below the working directory whose names
// end in one of a converter's endings, leaving out the tool's own outputs
// (names containing OUTPUT_MARK) and its log file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/system/folder_listing.h"
#include "common/system/io_error.h"

namespace common::pipeline {

// Every output file's name, and so every temporary one's, contains this word;
// discovery skips such names, so no run reads what a run wrote.
inline constexpr std::string_view OUTPUT_MARK = "Zusammenfassung";

struct Candidate {
  std::filesystem::path path;  // absolute
  std::string file_name;       // ill-formed parts replaced by U+FFFD
};

// True when a file of this name is input for a converter with these endings.
bool is_candidate_name(std::string_view file_name, std::span<const std::string_view> extensions);

// A depth-first walk that yields candidates one at a time, in the order the
// file system lists them. Symbolic links are neither followed nor entered; a
// folder that cannot be listed is skipped and the walk goes on.
class DirWalk {
 public:
  std::optional<Candidate> next();

 private:
  friend std::expected<DirWalk, system::IoError> walk_dir(std::span<const std::string_view>);
  DirWalk(std::optional<system::FolderListing> root, std::span<const std::string_view> extensions);

  std::vector<system::FolderListing> open_folders_;
  std::span<const std::string_view> extensions_;
};

// Starts the walk in the current working directory; fails when that cannot
// be determined.
std::expected<DirWalk, system::IoError> walk_dir(std::span<const std::string_view> extensions);

}  // namespace common::pipeline
