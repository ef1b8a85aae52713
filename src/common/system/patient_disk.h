// A disk that waits out a file server's hiccups and a file that another
// program holds for a moment (patience.h) in every call of the disk it wraps,
// so that no caller has to remember to: the passes and the log are handed a
// PatientDisk, and tests wrap their own disks in one to make its calls fail
// under it. The disk below tries each call once; every wait is made here.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "common/system/disk.h"
#include "common/system/patience.h"

namespace common::system {

class PatientDisk final : public Disk {
 public:
  // `base` and `patience` must outlive this disk.
  PatientDisk(Disk& base, Patience& patience) : base_(base), patience_(patience) {}

  std::expected<std::filesystem::path, IoError> current_dir() override;
  // Each try reads the file from its start. A file that another program
  // wrote to while it was read is read again, after the patience's waits,
  // until a read sees it unchanged from its start to its end and as the
  // read before it left it: the writer has then been quiet for a wait at
  // least, and that last read counts. A file still changing once the
  // patience is used up fails with still_being_written().
  std::expected<FileRead, IoError> read_file(const std::filesystem::path& path,
                                             std::string& buffer) override;
  // A listing that fails half-way is opened again and goes on after the
  // entries it has already handed on: the system lists a folder in the same
  // order each time, so the entries are those of one listing without a fault.
  std::expected<std::unique_ptr<Listing>, IoError> list_folder(
      const std::filesystem::path& folder) override;
  std::expected<EntryType, IoError> entry_type(const std::filesystem::path& path) override;
  std::expected<bool, IoError> entry_exists(const std::filesystem::path& path) override;
  std::expected<std::optional<std::filesystem::perms>, IoError> file_permissions(
      const std::filesystem::path& path) override;
  std::expected<void, IoError> set_permissions(const std::filesystem::path& path,
                                               std::filesystem::perms permissions) override;
  // A file whose writes wait out a failure; its sync and close are tried
  // once, since after a failed sync the system may have dropped the bytes:
  // such a file must be written again from its start (try_whole).
  std::expected<std::unique_ptr<File>, IoError> create_new(
      const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<File>, IoError> create_or_truncate(
      const std::filesystem::path& path) override;
  std::expected<void, IoError> check_writable(const std::filesystem::path& path) override;
  std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                           const std::filesystem::path& to) override;
  std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) override;
  void remove(const std::filesystem::path& path) override { base_.remove(path); }

  // Waits out a failure of `unit` as of one call: `unit` makes its calls on
  // the wrapped disk, each tried once, and after any of them fails it is
  // made again from its start. For work that cannot go on where it failed,
  // such as a file that is written, synced and put in place.
  template <typename Unit>
  std::invoke_result_t<Unit&, Disk&> try_whole(Unit&& unit) {
    return patience_.retry([&] { return unit(base_); });
  }

 private:
  Disk& base_;
  Patience& patience_;
};

// The real file system with the process's patience.
PatientDisk& patient_disk();

// The failure of a read of a file that changed each time it was read, for
// the whole patience: another program is still writing it.
IoError still_being_written();
bool is_still_being_written(const IoError& error);

}  // namespace common::system
