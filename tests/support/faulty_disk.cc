/*
 * Puts chosen failures in front of a TestDisk. A test first registers faults, growths and throws;
 * each overridden call then looks for one that is due on its path's name and returns the error
 * without reaching the wrapped disk, or goes on to TestDisk. Listings and newly created files come
 * back in wrappers that hold a reference to the disk, so their later calls draw on the same
 * registered faults. The three lists are shared between threads and are read and changed under one
 * mutex.
 */
#include "support/faulty_disk.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/pipeline/file_replacer.h"
#include "common/system/paths.h"

namespace test_support {

namespace fs = std::filesystem;
using common::system::EntryType;
using common::system::FolderEntry;
using common::system::IoError;

namespace {

// The name a fault is set for: an output's temporary file, as the writing
// pass names it, counts as its output.
std::string name_of(const fs::path& path) {
  // Just the last part of the path counts, so files of the same name in different folders share
  // one fault and its count.
  std::string name = common::system::path_to_utf8(path.filename());
  if (const auto temporary = common::pipeline::parse_temporary_name(name)) {
    return std::string(temporary->target);
  }
  return name;
}

// Asks the disk for a fault before each entry. It keeps a reference to the disk, which must
// therefore outlive the listing.
class FaultyListing final : public common::system::Disk::Listing {
 public:
  FaultyListing(FaultyDisk& disk, fs::path folder, std::unique_ptr<Listing> listing)
      : disk_(disk), folder_(std::move(folder)), listing_(std::move(listing)) {}

  std::expected<std::optional<FolderEntry>, IoError> next() override {
    // `listed_` is the number of entries already handed out: with `after` 2, two entries come
    // through and the third call fails. A failed call does not advance the wrapped listing, so the
    // entry is not lost to a further try.
    if (auto error = disk_.fault(FaultyDisk::Call::NextEntry, folder_, listed_)) {
      return std::unexpected(*error);
    }
    auto entry = listing_->next();
    // Neither an error nor the end of the listing counts as an entry.
    if (entry && *entry) {
      ++listed_;
      if (disk_.hide_types) (*entry)->type = EntryType::Unknown;
    }
    return entry;
  }

 private:
  FaultyDisk& disk_;
  fs::path folder_;
  std::unique_ptr<Listing> listing_;
  std::size_t listed_ = 0;
};

// Keeps the path the file was created under, often a temporary one; the fault lookup turns that
// into the output's name. `start_write_back` returns no result, so it has no fault to report and
// is passed straight on.
class FaultyFile final : public common::system::Disk::File {
 public:
  FaultyFile(FaultyDisk& disk, fs::path path, std::unique_ptr<File> file)
      : disk_(disk), path_(std::move(path)), file_(std::move(file)) {}

  std::expected<void, IoError> write_rest(std::string_view& bytes) override {
    // On a fault `bytes` stays as it was, so a further try still has the whole rest to write.
    if (auto error = disk_.fault(FaultyDisk::Call::Write, path_)) return std::unexpected(*error);
    return file_->write_rest(bytes);
  }
  void start_write_back() override { file_->start_write_back(); }
  std::expected<void, IoError> sync() override {
    if (auto error = disk_.fault(FaultyDisk::Call::Sync, path_)) return std::unexpected(*error);
    return file_->sync();
  }
  std::expected<void, IoError> close() override {
    if (auto error = disk_.fault(FaultyDisk::Call::Close, path_)) return std::unexpected(*error);
    return file_->close();
  }

 private:
  FaultyDisk& disk_;
  fs::path path_;
  std::unique_ptr<File> file_;
};

}  // namespace

void FaultyDisk::fail(Call call, std::string name, IoError error, std::size_t times,
                      std::size_t after) {
  std::lock_guard lock(mutex_);
  // Faults are searched in the order they were added. Two for the same call and name follow each
  // other: with 2 times of one error and then 1 of another, the third call gets the second error
  // and the fourth goes through.
  faults_.push_back({call, std::move(name), std::move(error), times, after, {}, {}});
}

void FaultyDisk::fail_for(Call call, std::string name, IoError error,
                          std::chrono::milliseconds gone_for) {
  std::lock_guard lock(mutex_);
  // The count is set out of reach so that the time waited ends the fault.
  faults_.push_back({call, std::move(name), std::move(error), ALWAYS, 0, gone_for, {}});
}

std::optional<IoError> FaultyDisk::fault(Call call, const fs::path& path, std::size_t listed) {
  const std::string name = name_of(path);
  std::lock_guard lock(mutex_);
  for (auto& fault : faults_) {
    // A spent fault stays in the list with `times` at 0 and is passed over here. `after` matters
    // for listings alone and must match exactly.
    if (fault.call == call && fault.name == name && fault.times > 0 &&
        (call != Call::NextEntry || fault.after == listed)) {
      if (fault.gone_for) {
        const auto waited = quick_patience().waited();
        // The span starts at the first failure, not at registration. With `gone_for` 100 ms and a
        // first failure at 40 ms waited, a call at 90 ms still fails and one at 140 ms ends the
        // fault for good. The search then goes on, so a later fault for the same call can still be
        // due.
        if (!fault.first_failed) fault.first_failed = waited;
        if (waited - *fault.first_failed >= *fault.gone_for) {
          fault.times = 0;
          continue;
        }
      }
      --fault.times;
      return fault.error;
    }
  }
  return std::nullopt;
}

void FaultyDisk::grow(std::string name, std::string bytes, std::size_t times) {
  std::lock_guard lock(mutex_);
  growths_.push_back({std::move(name), std::move(bytes), times});
}

std::optional<std::string> FaultyDisk::growth(const fs::path& path) {
  const std::string name = name_of(path);
  std::lock_guard lock(mutex_);
  for (Growth& growth : growths_) {
    // One growth at most is used up by a read; a second one for the same name waits until the
    // first is spent.
    if (growth.name == name && growth.times > 0) {
      --growth.times;
      return growth.bytes;
    }
  }
  return std::nullopt;
}

void FaultyDisk::throw_on_read(std::string name, std::exception_ptr exception, std::size_t times) {
  std::lock_guard lock(mutex_);
  throws_.push_back({std::move(name), std::move(exception), times});
}

std::exception_ptr FaultyDisk::thrown(const fs::path& path) {
  const std::string name = name_of(path);
  std::lock_guard lock(mutex_);
  for (Throw& thrown : throws_) {
    if (thrown.name == name && thrown.times > 0) {
      --thrown.times;
      return thrown.exception;
    }
  }
  return nullptr;
}

std::expected<common::system::FileRead, IoError> FaultyDisk::read_file(const fs::path& path,
                                                                       std::string& buffer) {
  // Comes before the fault lookup, so a read that throws uses up no Read fault.
  if (auto exception = thrown(path)) std::rethrow_exception(exception);
  if (auto error = fault(Call::Read, path)) {
    // Leaves no bytes of an earlier read in a buffer that is used again.
    buffer.clear();
    return std::unexpected(*error);
  }
  auto read = TestDisk::read_file(path, buffer);
  if (!read) return read;
  // Asked only after a successful read, so a failed one uses up no growth. With "abc" in the file
  // and "de" to add, the caller gets "abc" while the file now holds "abcde", which the next read
  // returns.
  if (const auto bytes = growth(path)) {
    // Written again whole, grown, through the disk it wraps: a file in
    // memory as well as one on storage.
    std::string grown_bytes = buffer + *bytes;
    // Called on TestDisk directly, so faults set for creating, writing or closing neither hit this
    // rewrite nor are used up by it.
    if (auto file = TestDisk::create_or_truncate(path)) {
      std::string_view rest = grown_bytes;
      (void)(*file)->write_rest(rest);
      (void)(*file)->close();
    }
    // The file as a read sees it now, as the system tells it.
    std::string grown;
    // Only `finished` is taken over; the caller's buffer keeps the bytes from before the growth.
    if (const auto after = TestDisk::read_file(path, grown)) read->finished = after->finished;
  }
  return read;
}

std::expected<std::unique_ptr<common::system::Disk::Listing>, IoError> FaultyDisk::list_folder(
    const fs::path& folder) {
  if (auto error = fault(Call::ListFolder, folder)) return std::unexpected(*error);
  auto listing = TestDisk::list_folder(folder);
  if (!listing) return std::unexpected(listing.error());
  // Faults on further entries are looked up by the folder's name too, not by the entry's.
  return std::make_unique<FaultyListing>(*this, folder, std::move(*listing));
}

std::expected<EntryType, IoError> FaultyDisk::entry_type(const fs::path& path) {
  if (auto error = fault(Call::EntryType, path)) return std::unexpected(*error);
  return TestDisk::entry_type(path);
}

std::expected<bool, IoError> FaultyDisk::entry_exists(const fs::path& path) {
  if (auto error = fault(Call::Exists, path)) return std::unexpected(*error);
  return TestDisk::entry_exists(path);
}

std::expected<std::optional<fs::perms>, IoError> FaultyDisk::file_permissions(
    const fs::path& path) {
  if (auto error = fault(Call::Permissions, path)) return std::unexpected(*error);
  return TestDisk::file_permissions(path);
}

std::expected<void, IoError> FaultyDisk::set_permissions(const fs::path& path,
                                                         fs::perms permissions) {
  if (auto error = fault(Call::SetPermissions, path)) return std::unexpected(*error);
  return TestDisk::set_permissions(path, permissions);
}

std::expected<std::unique_ptr<common::system::Disk::File>, IoError> FaultyDisk::create_new(
    const fs::path& path) {
  if (auto error = fault(Call::Create, path)) return std::unexpected(*error);
  auto file = TestDisk::create_new(path);
  if (!file) return std::unexpected(file.error());
  // The wrapper lets faults on writing, syncing and closing reach the file after its creation.
  return std::make_unique<FaultyFile>(*this, path, std::move(*file));
}

std::expected<void, IoError> FaultyDisk::check_writable(const fs::path& path) {
  if (auto error = fault(Call::CheckWritable, path)) return std::unexpected(*error);
  return TestDisk::check_writable(path);
}

std::expected<void, IoError> FaultyDisk::rename_over(const fs::path& from, const fs::path& to) {
  // Looked up by the target's name. On a fault nothing is moved, and both files stay as they were.
  if (auto error = fault(Call::Rename, to)) return std::unexpected(*error);
  return TestDisk::rename_over(from, to);
}

std::expected<void, IoError> FaultyDisk::sync_folder(const fs::path& folder) {
  if (auto error = fault(Call::SyncFolder, folder)) return std::unexpected(*error);
  return TestDisk::sync_folder(folder);
}

}  // namespace test_support
