#include "common/pipeline/leftover_files.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/pipeline/file_replacer.h"
#include "common/system/paths.h"

namespace common::pipeline {

namespace fs = std::filesystem;

namespace {

bool is_regular_file(system::PatientDisk& disk, const system::FolderEntry& entry) {
  if (entry.type != system::EntryType::Unknown) return entry.type == system::EntryType::File;
  return disk.entry_type(entry.path).value_or(system::EntryType::Unknown) ==
         system::EntryType::File;
}

// The temporary files in `folder` that a writer which no longer runs left,
// with their names.
std::vector<std::pair<fs::path, std::string>> leftovers_in(system::PatientDisk& disk,
                                                           const fs::path& folder,
                                                           const IsOutputName& is_output_name,
                                                           const IsRunning& is_running) {
  std::vector<std::pair<fs::path, std::string>> found;
  auto listing = disk.list_folder(folder);
  if (!listing) return found;
  while (true) {
    auto next = (*listing)->next();
    if (!next) break;
    std::optional<system::FolderEntry>& listed = *next;
    if (!listed) break;
    system::FolderEntry& entry = *listed;
    const std::optional<std::string> name = system::file_name_utf8(entry.path);
    if (!name) continue;
    const std::optional<TemporaryName> temporary = parse_temporary_name(*name);
    if (!temporary || !is_output_name(temporary->target)) continue;
    // A writer that runs may still be writing the file. Its id may also
    // have passed to a process that has nothing to do with the file: the
    // file then stays until a run finds the id free.
    if (is_running(temporary->writer)) continue;
    if (!is_regular_file(disk, entry)) continue;
    found.emplace_back(std::move(entry.path), *name);
  }
  return found;
}

}  // namespace

void remove_leftover_temporaries(system::PatientDisk& disk, const IsOutputName& is_output_name,
                                 const IsRunning& is_running) {
  // Only housekeeping: a folder that cannot be looked into now leaves the
  // files for a later run, and writing then tells what is wrong.
  const auto folder = disk.current_dir();
  if (!folder) return;
  for (const auto& [path, name] : leftovers_in(disk, *folder, is_output_name, is_running)) {
    disk.remove(path);
    // A removal never fails aloud; what is still there is not reported gone.
    if (disk.entry_exists(path).value_or(true)) continue;
    log::info("    Removed temporary file {}, left by an earlier run that was stopped", name);
  }
}

}  // namespace common::pipeline
