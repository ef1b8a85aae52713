// The file operations that read input files and put output files in place,
// behind an interface so that tests can watch their order, slow them down and
// make any of them fail.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/system/io_error.h"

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

  virtual ~Disk() = default;

  // Reads the whole file at `path` into `buffer`, as system::read_file.
  // Called from several reading threads at once.
  virtual std::expected<void, system::IoError> read_file(const std::filesystem::path& path,
                                                         std::string& buffer) = 0;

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
};

// The file system itself.
Disk& real_disk();

}  // namespace common::pipeline
