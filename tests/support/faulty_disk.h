// A disk for tests of a file server that stumbles: the disk it wraps behind
// every call, and chosen calls on chosen names failing a chosen number
// of times, or for a while of the patience's waits, before they go through
// again.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/test_disk.h"

namespace test_support {

class FaultyDisk final : public TestDisk {
 public:
  using TestDisk::TestDisk;

  enum class Call {
    ListFolder,      // opening a folder's listing
    NextEntry,       // a further entry of a listing, once `after` entries are listed
    EntryType,       // an entry's status
    Read,            // reading a whole file
    Exists,          // whether an output's name is taken, for the log
    Permissions,     // the status of the earlier file an output replaces
    SetPermissions,  // giving an output the earlier file's permissions
    CheckWritable,
    Create,  // creating an output's temporary file
    Write,
    Sync,
    Close,
    Rename,
    SyncFolder,
  };
  // Fails forever, for all practical purposes.
  static constexpr std::size_t ALWAYS = 1'000'000;

  // The next `times` calls of `call` on an entry named `name` (a file or
  // folder name; an output's temporary file counts as its output's name)
  // fail with `error`.
  void fail(Call call, std::string name, common::system::IoError error, std::size_t times,
            std::size_t after = 0);
  // Calls of `call` on an entry named `name` fail with `error` until the
  // patience has waited `gone_for` since the first of them failed, as when a
  // server is gone for that long: how many tries that takes is the
  // patience's business.
  void fail_for(Call call, std::string name, common::system::IoError error,
                std::chrono::milliseconds gone_for);
  // The next `times` reads of the file named `name` see it grow while they
  // read it, as when another program still writes it: `bytes` are added to
  // its end after its bytes are read and before the read looks at the file
  // once more.
  void grow(std::string name, std::string bytes, std::size_t times);
  // The next `times` reads of the file named `name` throw `exception`, as a
  // read that runs out of memory does (std::bad_alloc), or a fault of the
  // program.
  void throw_on_read(std::string name, std::exception_ptr exception, std::size_t times);
  // Listings give no types, so the walk looks up every entry's status.
  bool hide_types = false;

  std::expected<common::system::FileRead, common::system::IoError> read_file(
      const std::filesystem::path& path, std::string& buffer) override;
  std::expected<std::unique_ptr<Listing>, common::system::IoError> list_folder(
      const std::filesystem::path& folder) override;
  std::expected<common::system::EntryType, common::system::IoError> entry_type(
      const std::filesystem::path& path) override;
  std::expected<bool, common::system::IoError> entry_exists(
      const std::filesystem::path& path) override;
  std::expected<std::optional<std::filesystem::perms>, common::system::IoError> file_permissions(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> set_permissions(
      const std::filesystem::path& path, std::filesystem::perms permissions) override;
  std::expected<std::unique_ptr<File>, common::system::IoError> create_new(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> check_writable(
      const std::filesystem::path& path) override;
  std::expected<void, common::system::IoError> rename_over(
      const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, common::system::IoError> sync_folder(
      const std::filesystem::path& folder) override;

  // The failure for this call on `path` (after `listed` entries), if one is due.
  std::optional<common::system::IoError> fault(Call call, const std::filesystem::path& path,
                                               std::size_t listed = 0);

 private:
  struct Fault {
    Call call;
    std::string name;
    common::system::IoError error;
    std::size_t times;
    std::size_t after;
    // For fail_for: how long, and the patience's waits at the first failure.
    std::optional<std::chrono::milliseconds> gone_for;
    std::optional<std::chrono::milliseconds> first_failed;
  };

  struct Growth {
    std::string name;
    std::string bytes;
    std::size_t times;
  };
  // The bytes a read of `path` adds to its file, if a growth is due.
  std::optional<std::string> growth(const std::filesystem::path& path);

  struct Throw {
    std::string name;
    std::exception_ptr exception;
    std::size_t times;
  };
  // The exception a read of `path` throws, if one is due.
  std::exception_ptr thrown(const std::filesystem::path& path);

  std::mutex mutex_;  // reads and listings come from several threads
  std::vector<Fault> faults_;
  std::vector<Growth> growths_;
  std::vector<Throw> throws_;
};

}  // namespace test_support
