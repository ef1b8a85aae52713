// The writing pass puts its output files in place in batches: each batch's
// files are first written and their write-back started, then synced and
// renamed one by one, so that the waits for storage overlap. The log and the
// files in place after a failure are those of writing one file after the
// other.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "common/pipeline/file_replacer.h"
#include "common/system/io_error.h"

namespace common::pipeline {

// An output file written but not yet in place, with what its log lines need.
struct StagedGroup {
  std::string name;
  std::size_t entries;
};
// Most output files that are staged before they are committed together.
inline constexpr std::size_t WRITE_BATCH = 32;

// Logs the first lines about one output file: its name and, where an earlier
// file is there, that it is replaced.
void log_writing_to(system::PatientDisk& disk, const std::string& name);
// Puts the staged groups' files in place in order, with their log lines, and
// makes the new names durable. Stops at the first failure.
std::expected<void, system::IoError> commit_groups(FileReplacer& replacer,
                                                   std::vector<StagedGroup>& batch);

}  // namespace common::pipeline
