// Input discovery: the regular files below the working directory whose names
// end in one of a converter's endings, leaving out the tool's own outputs
// (names containing OUTPUT_MARK) and its log file; and what could not be
// looked into, named, in the place where its files would have been.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/system/io_error.h"
#include "common/system/patient_disk.h"

namespace common::pipeline {

// Every output file's name, and so every temporary one's, contains this word;
// discovery skips such names, so no run reads what a run wrote.
inline constexpr std::string_view OUTPUT_MARK = "Zusammenfassung";

// What the walk hands on: a candidate file to read, or what it could not
// look into, named where its files would have been read.
struct WalkItem {
  enum class Kind {
    File,
    // A folder below the start folder whose listing failed, at its opening
    // or half-way; what it listed before is handed on before it.
    UnlistableFolder,
    // An entry whose type could not be looked up: a file or a folder, lost.
    UnknownEntry,
    // The start folder's listing failed: the walk ends with it.
    UnlistableStartFolder,
  };

  std::filesystem::path path;  // absolute
  // How the log names it: a file by its name, what could not be looked into
  // by its path relative to the start folder. Ill-formed parts replaced by
  // U+FFFD.
  std::string name;
  Kind kind = Kind::File;
  std::optional<system::IoError> failure;  // why, for all but a File
};

// True when a file of this name is input for a converter with these endings.
bool is_candidate_name(std::string_view file_name, std::span<const std::string_view> extensions);

// A depth-first walk that yields candidates one at a time, in the order the
// file system lists them. Symbolic links are neither followed nor entered.
// Every listing, and every status lookup where a listing does not give the
// type, goes through a patient disk, which waits out a failure that passes.
// A folder below the start folder that may not be listed, or that
// is gone, is skipped without a word; any other failure is handed on.
class DirWalk {
 public:
  DirWalk(DirWalk&&) noexcept;
  DirWalk& operator=(DirWalk&&) noexcept;
  ~DirWalk();

  std::optional<WalkItem> next();
  // The folder the walk started in, absolute.
  const std::filesystem::path& start() const { return start_; }

 private:
  struct OpenFolder;
  friend std::expected<DirWalk, system::IoError> walk_dir(std::span<const std::string_view>,
                                                          system::PatientDisk&);
  DirWalk(std::filesystem::path start, std::unique_ptr<system::Disk::Listing> listing,
          std::span<const std::string_view> extensions, system::PatientDisk& disk);

  // The next entry of the innermost open folder, opening it first where
  // needed.
  std::expected<std::optional<system::FolderEntry>, system::IoError> next_entry(OpenFolder& folder);
  WalkItem lost(const std::filesystem::path& path, WalkItem::Kind kind,
                system::IoError error) const;

  std::filesystem::path start_;
  std::vector<OpenFolder> open_folders_;
  std::span<const std::string_view> extensions_;
  system::PatientDisk* disk_;
};

// Starts the walk in the current working directory; fails when that cannot
// be determined or listed.
std::expected<DirWalk, system::IoError> walk_dir(
    std::span<const std::string_view> extensions,
    system::PatientDisk& disk = system::patient_disk());

}  // namespace common::pipeline
