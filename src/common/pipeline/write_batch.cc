#include "common/pipeline/write_batch.h"

#include "common/log/log.h"
#include "common/system/paths.h"

namespace common::pipeline {

void log_writing_to(system::PatientDisk& disk, const std::string& name) {
  log::info("Writing to file {}", name);
  const std::filesystem::path path = system::path_from_utf8(name);
  // Only a note: a lookup that stays failing leaves it out, and replacing
  // the file then tells what is wrong.
  const auto exists = disk.entry_exists(path);
  if (exists.value_or(false)) log::info("    File already exists, overwriting it");
}

std::expected<void, system::IoError> commit_groups(FileReplacer& replacer,
                                                   std::vector<StagedGroup>& batch) {
  for (const auto& group : batch) {
    log_writing_to(replacer.disk(), group.name);
    if (auto committed = replacer.commit_next(); !committed) return committed;
    log::info("    Wrote {} entries", group.entries);
  }
  batch.clear();
  return replacer.sync_folders();
}

}  // namespace common::pipeline
