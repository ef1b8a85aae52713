// The writing pass every format shares: the banner, the temporary files a
// killed run left removed and named, the note when there is nothing to
// write, and per group its file name, the note that an earlier file is
// replaced, the write and the count of entries written. Each file is named
// by output_file_name and holds what output_of gives for its group.
//
// Files are written in batches: each batch's files are first written and
// their write-back started, then synced and renamed one by one, so the
// waits for storage overlap. The log and the files in place after a failure
// are those of writing one file after the other: every group before the
// failing one complete and in place, the failing one and all after it
// untouched.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "common/formats/converter.h"
#include "common/formats/format_error.h"
#include "common/log/log.h"
#include "common/pipeline/file_replacer.h"
#include "common/pipeline/group_output.h"
#include "common/pipeline/leftover_files.h"
#include "common/pipeline/write_batch.h"
#include "common/system/io_error.h"
#include "common/system/paths.h"
#include "common/system/patient_disk.h"

namespace common::formats {

// Stages one group's file; its entry count, or the error that ends the pass.
// A write after a failed step makes the file's bytes again from the group,
// which `entries` keeps until the pass ends.
template <typename Converter, typename EntryHeader, typename Group>
std::expected<std::size_t, system::IoError> stage_group(pipeline::FileReplacer& replacer,
                                                        const std::string& name,
                                                        const EntryHeader& header,
                                                        const Group& group) {
  const pipeline::GroupOutput output = Converter::output_of(header, group);
  if (auto staged =
          replacer.stage(system::path_from_utf8(name), output,
                         [&header, &group] { return Converter::output_of(header, group); });
      !staged) {
    return std::unexpected(staged.error());
  }
  return output.entries;
}

// The writing pass of `format` (a FormatConverter that keeps the contract,
// which runs it as write_files).
template <typename Converter>
std::expected<void, FormatError> writing_pass(const Converter& format, system::PatientDisk& disk) {
  log::info("#### Writing files:");
  // What a run killed while it wrote left beside the import files goes
  // first, so that it never stays beside this run's files.
  pipeline::remove_leftover_temporaries(disk, &Converter::is_output_file_name);
  if (format.entries().empty()) {
    log::info("    No files written, no entries found");
    return {};
  }
  pipeline::FileReplacer replacer(disk);
  std::vector<pipeline::StagedGroup> batch;
  for (const auto& [header, group] : format.entries()) {
    std::string name = format.output_file_name(header);
    const std::expected<std::size_t, system::IoError> staged =
        stage_group<Converter>(replacer, name, header, group);
    if (!staged) {
      if (auto committed = pipeline::commit_groups(replacer, batch); !committed) {
        return std::unexpected(committed.error());
      }
      pipeline::log_writing_to(disk, name);
      return std::unexpected(staged.error());
    }
    batch.push_back({std::move(name), *staged});
    if (batch.size() == pipeline::WRITE_BATCH) {
      if (auto committed = pipeline::commit_groups(replacer, batch); !committed) {
        return std::unexpected(committed.error());
      }
    }
  }
  if (auto committed = pipeline::commit_groups(replacer, batch); !committed) {
    return std::unexpected(committed.error());
  }
  return {};
}

// clang-format 14 and 19 lay out a requires-clause differently; both accept
// this head as written.
// clang-format off
template <typename Self, typename EntryHeader, typename Group>
std::expected<void, FormatError> FormatConverter<Self, EntryHeader, Group>::write_files(
    system::PatientDisk& disk) const
  requires Format<Self, EntryHeader, Group>
{
  // clang-format on
  return writing_pass(self(), disk);
}

}  // namespace common::formats
