#include "common/pipeline/file_replacer.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/system/process.h"
#include "common/system/temporary_files.h"

namespace common::pipeline {

namespace fs = std::filesystem;

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  // Formatted rather than concatenated: GCC 12 warns falsely (-Wrestrict,
  // GCC bug 105329) about a literal + std::string once it is inlined.
  temporary += fmt::format(".{}.tmp", system::process_id());
  return temporary;
}

std::optional<TemporaryName> parse_temporary_name(std::string_view file_name) {
  constexpr std::string_view ENDING = ".tmp";
  if (!file_name.ends_with(ENDING)) return std::nullopt;
  const std::string_view rest = file_name.substr(0, file_name.size() - ENDING.size());
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view id = rest.substr(dot + 1);
  // The id as fmt writes a number: digits, no sign, no leading zero.
  if (id.empty() || id.front() == '0' ||
      !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned long writer = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), writer);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return TemporaryName{rest.substr(0, dot), writer};
}

namespace {

fs::path folder_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// Writes the head, then the body, in as few writes as the disk allows.
std::expected<void, system::IoError> write_parts(system::Disk::File& file,
                                                 const GroupOutput& output) {
  std::vector<std::string_view> parts;
  parts.reserve(output.body.size() + 1);
  parts.push_back(output.head);
  parts.insert(parts.end(), output.body.begin(), output.body.end());
  std::span<std::string_view> rest = parts;
  return file.write_parts(rest);
}

}  // namespace

FileReplacer::~FileReplacer() {
  for (auto& staged : staged_) {
    staged.file.reset();
    remove_temporary(staged.temporary);
  }
  // Files renamed into place after the last sync (a pass that ended early)
  // are made durable as well as can be; a failure here has no one to go to,
  // as the pass has already ended with its own result.
  (void)sync_folders();
}

void FileReplacer::remove_temporary(const fs::path& temporary) {
  system::temporary_files::give_up(temporary, [&] { disk_.remove(temporary); });
}

std::expected<void, system::IoError> FileReplacer::write_temporary(system::Disk& one_try,
                                                                   Staged& staged,
                                                                   const GroupOutput& output) {
  auto file = system::temporary_files::make(staged.temporary, [&] {
    auto created = one_try.create_new(staged.temporary);
    if (!created && created.error().kind() == system::ErrorKind::AlreadyExists) {
      // Left by a crashed run of a process with this id, or by a try of
      // this one whose removal failed; no running process is using it.
      one_try.remove(staged.temporary);
      created = one_try.create_new(staged.temporary);
    }
    return created;
  });
  if (!file) return std::unexpected(file.error());
  if (auto written = write_parts(**file, output); !written) {
    file->reset();
    remove_temporary(staged.temporary);
    return std::unexpected(written.error());
  }
  (*file)->start_write_back();
  if (staged.permissions) {
    // Waited out on its own; a file system that keeps refusing (one that
    // has no such permissions) leaves the new file the default ones, as
    // any new file there has.
    (void)disk_.set_permissions(staged.temporary, *staged.permissions);
  }
  staged.file = std::move(*file);
  return {};
}

std::expected<void, system::IoError> FileReplacer::stage(const fs::path& target,
                                                         const GroupOutput& output,
                                                         MakeOutput remake) {
  auto earlier = disk_.file_permissions(target);
  if (!earlier) return std::unexpected(earlier.error());
  if (*earlier) {
    if (auto writable = disk_.check_writable(target); !writable) return writable;
  }
  Staged staged{target, temporary_path_for(target), std::move(remake), *earlier, nullptr};
  if (auto written = disk_.try_whole(
          [&](system::Disk& one_try) { return write_temporary(one_try, staged, output); });
      !written) {
    return written;
  }
  staged_.push_back(std::move(staged));
  return {};
}

std::expected<void, system::IoError> FileReplacer::put_in_place(system::Disk& one_try,
                                                                Staged& staged) {
  // The bytes reach storage before the new name does: after a power cut the
  // target holds the complete earlier file or the complete new one.
  auto committed = staged.file->sync();
  if (committed) committed = staged.file->close();
  staged.file.reset();
  system::temporary_files::give_up(staged.temporary, [&] {
    if (committed) committed = one_try.rename_over(staged.temporary, staged.target);
    if (!committed) one_try.remove(staged.temporary);
  });
  return committed;
}

std::expected<void, system::IoError> FileReplacer::commit_next() {
  Staged staged = std::move(staged_.front());
  staged_.pop_front();
  auto committed =
      disk_.try_whole([&](system::Disk& one_try) -> std::expected<void, system::IoError> {
        // A try after a failed one starts the file again from its start.
        if (!staged.file) {
          if (auto written = write_temporary(one_try, staged, staged.remake()); !written)
            return written;
        }
        return put_in_place(one_try, staged);
      });
  if (!committed) return committed;
  fs::path folder = folder_of(staged.target);
  if (std::find(unsynced_folders_.begin(), unsynced_folders_.end(), folder) ==
      unsynced_folders_.end()) {
    unsynced_folders_.push_back(std::move(folder));
  }
  return {};
}

std::expected<void, system::IoError> FileReplacer::sync_folders() {
  std::expected<void, system::IoError> synced;
  for (const auto& folder : unsynced_folders_) {
    auto folder_synced = disk_.sync_folder(folder);
    if (!folder_synced && synced) {
      synced = folder_synced;
    }
  }
  unsynced_folders_.clear();
  return synced;
}

}  // namespace common::pipeline
