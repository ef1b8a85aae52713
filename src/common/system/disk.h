// Every file operation of a run, behind an interface: the passes and the log
// are handed a disk, so that tests can watch the order of its calls, slow
// them down and make any of them fail. Each call is one try; a PatientDisk
// (patient_disk.h) around a disk waits out the failures that pass.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/system/file_stamp.h"
#include "common/system/folder_listing.h"
#include "common/system/io_error.h"

namespace common::system {

class Disk {
 public:
  // A file open for writing.
  class File {
   public:
    virtual ~File() = default;
    // Writes `bytes`, dropping from their front what is written: after a
    // failure they are what is left to write.
    virtual std::expected<void, IoError> write_rest(std::string_view& bytes) = 0;
    // Writes `parts` one after the other, in as few system calls as they
    // allow, dropping from their front what is written: after a failure they
    // are what is left to write, the first of them cut where the write
    // stopped. Unless a file knows better, a part at a time (write_rest).
    virtual std::expected<void, IoError> write_parts(std::span<std::string_view>& parts);
    // Lets the system start writing the bytes to storage; returns at once.
    virtual void start_write_back() = 0;
    // Returns once the bytes are on stable storage.
    virtual std::expected<void, IoError> sync() = 0;
    virtual std::expected<void, IoError> close() = 0;
  };

  // A folder's entries, as FolderListing lists them.
  class Listing {
   public:
    virtual ~Listing() = default;
    // The next entry, nothing at the end, or why the rest cannot be listed.
    virtual std::expected<std::optional<FolderEntry>, IoError> next() = 0;
  };

  virtual ~Disk() = default;

  // The working folder, absolute, as current_dir (paths.h).
  virtual std::expected<std::filesystem::path, IoError> current_dir() = 0;

  // Reads the whole file at `path` into `buffer`, as read_file (files.h),
  // and tells what the read saw of the file; a file larger than
  // MAX_READ_SIZE (read_limit.h) fails unread. Called from several reading
  // threads at once.
  virtual std::expected<FileRead, IoError> read_file(const std::filesystem::path& path,
                                                     std::string& buffer) = 0;

  // Opens the listing of `folder`.
  virtual std::expected<std::unique_ptr<Listing>, IoError> list_folder(
      const std::filesystem::path& folder) = 0;
  // The type of the entry at `path`, as entry_type (folder_listing.h).
  virtual std::expected<EntryType, IoError> entry_type(const std::filesystem::path& path) = 0;

  // Whether an entry is at `path`, as entry_exists (files.h).
  virtual std::expected<bool, IoError> entry_exists(const std::filesystem::path& path) = 0;
  // The permissions of the regular file at `path`, if one is there, as
  // file_permissions (files.h).
  virtual std::expected<std::optional<std::filesystem::perms>, IoError> file_permissions(
      const std::filesystem::path& path) = 0;
  // Gives the file at `path` these permissions.
  virtual std::expected<void, IoError> set_permissions(const std::filesystem::path& path,
                                                       std::filesystem::perms permissions) = 0;

  // Creates `path`, which must not exist yet (a link there is not followed).
  virtual std::expected<std::unique_ptr<File>, IoError> create_new(
      const std::filesystem::path& path) = 0;
  // Creates `path` or truncates the file there.
  virtual std::expected<std::unique_ptr<File>, IoError> create_or_truncate(
      const std::filesystem::path& path) = 0;
  // Fails with the reason when this process may not write the file at `path`.
  virtual std::expected<void, IoError> check_writable(const std::filesystem::path& path) = 0;
  // Replaces `to` by `from`; a link at `to` is replaced, not followed.
  virtual std::expected<void, IoError> rename_over(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) = 0;
  // Makes the names created or renamed in `folder` durable.
  virtual std::expected<void, IoError> sync_folder(const std::filesystem::path& folder) = 0;
  // Removes the file at `path` if it is there; never fails.
  virtual void remove(const std::filesystem::path& path) = 0;
};

// The file system itself, one try per call.
Disk& real_disk();

}  // namespace common::system
