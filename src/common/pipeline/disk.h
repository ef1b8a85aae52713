// The file operations that find and read input files and put output files in
// place, behind an interface so that tests can watch their order, slow them
// down and make any of them fail. Each disk has the patience (patience.h)
// with which its callers wait out a failure that passes.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/system/folder_listing.h"
#include "common/system/io_error.h"
#include "common/system/patience.h"

namespace common::pipeline {

class Disk {
 public:
  // A file open for writing.
  class File {
   public:
    virtual ~File() = default;
    virtual std::expected<void, system::IoError> write(std::string_view bytes) = 0;
    // Lets the system start writing the bytes to storage; returns at once.
    virtual void start_write_back() = 0;
    // Returns once the bytes are on stable storage.
    virtual std::expected<void, system::IoError> sync() = 0;
    virtual std::expected<void, system::IoError> close() = 0;
  };

  // A folder's entries, as system::FolderListing lists them.
  class Listing {
   public:
    virtual ~Listing() = default;
    // The next entry, nothing at the end, or why the rest cannot be listed.
    virtual std::expected<std::optional<system::FolderEntry>, system::IoError> next() = 0;
  };

  virtual ~Disk() = default;

  // Reads the whole file at `path` into `buffer`, waiting out a failure that
  // passes: each try reads the file from its start (read_file_once).
  // Called from several reading threads at once.
  std::expected<void, system::IoError> read_file(const std::filesystem::path& path,
                                                 std::string& buffer) {
    return patience().retry([&] { return read_file_once(path, buffer); });
  }
  // One try of that, as system::read_file.
  virtual std::expected<void, system::IoError> read_file_once(const std::filesystem::path& path,
                                                              std::string& buffer) = 0;

  // Opens the listing of `folder`.
  virtual std::expected<std::unique_ptr<Listing>, system::IoError> list_folder(
      const std::filesystem::path& folder) = 0;
  // The type of the entry at `path`, as system::entry_type.
  virtual std::expected<system::EntryType, system::IoError> entry_type(
      const std::filesystem::path& path) = 0;

  // Whether an entry is at `path`, as system::entry_exists.
  virtual std::expected<bool, system::IoError> entry_exists(const std::filesystem::path& path) = 0;
  // The permissions of the regular file at `path`, if one is there, as
  // system::file_permissions.
  virtual std::expected<std::optional<std::filesystem::perms>, system::IoError> file_permissions(
      const std::filesystem::path& path) = 0;

  // Creates `path`, which must not exist yet (a link there is not followed).
  virtual std::expected<std::unique_ptr<File>, system::IoError> create_new(
      const std::filesystem::path& path) = 0;
  // Fails with the reason when this process may not write the file at `path`.
  virtual std::expected<void, system::IoError> check_writable(
      const std::filesystem::path& path) = 0;
  // Replaces `to` by `from`; a link at `to` is replaced, not followed.
  virtual std::expected<void, system::IoError> rename_over(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) = 0;
  // Makes the names created or renamed in `folder` durable.
  virtual std::expected<void, system::IoError> sync_folder(const std::filesystem::path& folder) = 0;
  // Removes the file at `path` if it is there; never fails.
  virtual void remove(const std::filesystem::path& path) = 0;

  // How long the callers of this disk wait out a failure that passes: the
  // process's own, which sleeps for real; a test disk's only counts.
  virtual system::Patience& patience() { return system::patience(); }
};

// The file system itself.
Disk& real_disk();

}  // namespace common::pipeline
