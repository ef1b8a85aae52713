// Replacing output files so that each one is, at every moment and across a
// crash or a power cut, either its complete earlier content or the complete
// new one.
#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/pipeline/group_output.h"
#include "common/system/io_error.h"
#include "common/system/patient_disk.h"

namespace common::pipeline {

// The temporary file this process writes before it takes `target`'s place,
// "<target>.<process id>.tmp". It keeps OUTPUT_MARK and ends in ".tmp",
// so no run takes it for input, and two runs in one folder never share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// A file name of temporary_path_for's form taken apart: the name of the
// target it was to replace and the id of the process that wrote it.
struct TemporaryName {
  std::string_view target;
  unsigned long writer;
};
// Nothing for a name of any other form.
std::optional<TemporaryName> parse_temporary_name(std::string_view file_name);

// Replaces files in two steps, so that the slow part, waiting for storage,
// overlaps for many files. stage() writes a file's new content into its
// temporary file and starts the write-back; commit_next() takes the oldest
// staged file, waits until its bytes are on storage and renames it over its
// target; sync_folders() then makes the new names durable.
//
// Staged files that are not committed leave nothing behind: their temporary
// files are removed when the replacer goes away, and their targets are
// untouched. Renames not yet made durable are then synced as far as possible.
//
// Every step waits out a failure that passes, through the patient disk. A
// file whose create, write, sync, close or rename fails is written again
// from its start into a fresh temporary file, the failed one removed (the
// disk's try_whole); a folder sync that fails is made again. A file's bytes
// are not kept for that: a write after a failed sync, close or rename makes
// them again.
class FileReplacer {
 public:
  explicit FileReplacer(system::PatientDisk& disk = system::patient_disk()) : disk_(disk) {}
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  ~FileReplacer();

  // Makes a file's bytes again, the same as the first time.
  using MakeOutput = std::function<GroupOutput()>;

  // Writes `output` (its head, then its body) as the new content of
  // `target`; `remake` gives it again for a write after a failed step, and
  // it and what it reads must stay until the file is committed or the
  // replacer is gone. An earlier file at `target` is replaced only where it
  // could be overwritten: a file made read-only (say, one already imported)
  // makes this fail before anything is written. The new file gets the
  // earlier one's permissions; a link at `target` is replaced, not followed.
  std::expected<void, system::IoError> stage(const std::filesystem::path& target,
                                             const GroupOutput& output, MakeOutput remake);
  std::expected<void, system::IoError> commit_next();
  std::expected<void, system::IoError> sync_folders();

  system::PatientDisk& disk() const { return disk_; }

 private:
  struct Staged {
    std::filesystem::path target;
    std::filesystem::path temporary;
    MakeOutput remake;
    std::optional<std::filesystem::perms> permissions;  // those of the file it replaces
    std::unique_ptr<system::Disk::File> file;           // while the temporary file is open
  };

  // Temporary files are made and given up through the registry of
  // temporary_files.h, so that a stopped run removes them.
  void remove_temporary(const std::filesystem::path& temporary);
  // Writes `output` into `staged`'s temporary file on `one_try` (one try per
  // call) and starts its write-back; on failure nothing is left of it.
  std::expected<void, system::IoError> write_temporary(system::Disk& one_try, Staged& staged,
                                                       const GroupOutput& output);
  // Syncs, closes and renames `staged`'s temporary file over its target on
  // `one_try`; on failure nothing is left of it.
  std::expected<void, system::IoError> put_in_place(system::Disk& one_try, Staged& staged);

  system::PatientDisk& disk_;
  std::deque<Staged> staged_;
  std::vector<std::filesystem::path> unsynced_folders_;
};

}  // namespace common::pipeline
