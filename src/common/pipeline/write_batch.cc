#include "common/pipeline/write_batch.h"

#include "common/log/log.h"
#include "common/system/paths.h"

namespace common::pipeline {

void log_writing_to(const std::string& name) {
  log::info("Writing to file {}", name);
  if (entry_exists(system::path_from_utf8(name)))
    log::info("    File already exists, overwriting it");
}

std::expected<void, system::IoError> commit_groups(FileReplacer& replacer,
                                                   std::deque<StagedGroup>& batch) {
  for (const auto& group : batch) {
    log_writing_to(group.name);
    if (auto committed = replacer.commit_next(); !committed) return committed;
    log::info("    Wrote {} entries", group.entries);
  }
  batch.clear();
  return replacer.sync_folders();
}

}  // namespace common::pipeline
