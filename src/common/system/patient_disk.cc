#include "common/system/patient_disk.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace common::system {

namespace fs = std::filesystem;

namespace {

class PatientFile final : public Disk::File {
 public:
  PatientFile(std::unique_ptr<Disk::File> file, Patience& patience)
      : file_(std::move(file)), patience_(patience) {}

  // What a failed try wrote stays written; the next try writes the rest.
  std::expected<void, IoError> write_rest(std::string_view& bytes) override {
    return patience_.retry([&] { return file_->write_rest(bytes); });
  }
  std::expected<void, IoError> write_parts(std::span<std::string_view>& parts) override {
    return patience_.retry([&] { return file_->write_parts(parts); });
  }
  void start_write_back() override { file_->start_write_back(); }
  std::expected<void, IoError> sync() override { return file_->sync(); }
  std::expected<void, IoError> close() override { return file_->close(); }

 private:
  std::unique_ptr<Disk::File> file_;
  Patience& patience_;
};

class PatientListing final : public Disk::Listing {
 public:
  PatientListing(Disk& base, Patience& patience, fs::path folder,
                 std::unique_ptr<Disk::Listing> listing)
      : base_(base),
        patience_(patience),
        folder_(std::move(folder)),
        listing_(std::move(listing)) {}

  std::expected<std::optional<FolderEntry>, IoError> next() override {
    // Only a listing opened again shows that a server that was gone is
    // back; the next entries of an open one may come from the system's cache.
    const auto success =
        listing_ ? Patience::Success::MayBeCached : Patience::Success::ShowsServerIsBack;
    return patience_.retry([&] { return try_next(); }, success);
  }

 private:
  std::expected<std::optional<FolderEntry>, IoError> try_next() {
    if (!listing_) {
      if (auto reopened = reopen(); !reopened) return std::unexpected(reopened.error());
      if (!listing_) return std::nullopt;  // the folder shrank meanwhile
    }
    auto entry = listing_->next();
    if (!entry) {
      listing_.reset();
      return std::unexpected(entry.error());
    }
    if (*entry) ++handed_on_;
    return entry;
  }

  // Opens the listing again and passes over the entries handed on already;
  // leaves no listing where the folder now has no more entries than those.
  std::expected<void, IoError> reopen() {
    auto listing = base_.list_folder(folder_);
    if (!listing) return std::unexpected(listing.error());
    for (std::size_t skipped = 0; skipped < handed_on_; ++skipped) {
      auto entry = (*listing)->next();
      if (!entry) return std::unexpected(entry.error());
      if (!*entry) return {};
    }
    listing_ = std::move(*listing);
    return {};
  }

  Disk& base_;
  Patience& patience_;
  fs::path folder_;
  std::unique_ptr<Disk::Listing> listing_;  // none after a failure, until opened again
  std::size_t handed_on_ = 0;               // entries given, "." and ".." aside
};

}  // namespace

std::expected<fs::path, IoError> PatientDisk::current_dir() {
  return patience_.retry([&] { return base_.current_dir(); });
}

std::expected<FileRead, IoError> PatientDisk::read_file(const fs::path& path, std::string& buffer) {
  std::optional<FileStamp> left;  // by the read before
  bool steady = false;
  const auto read = patience_.repeat_until(
      [&] { return patience_.retry([&] { return base_.read_file(path, buffer); }); },
      [&](const std::expected<FileRead, IoError>& read) {
        if (!read) return true;
        steady = read->steady() && (!left || read->opened == *left);
        left = read->finished;
        return steady;
      });
  if (!read || steady) return read;
  buffer.clear();
  return std::unexpected(still_being_written());
}

std::expected<std::unique_ptr<Disk::Listing>, IoError> PatientDisk::list_folder(
    const fs::path& folder) {
  auto listing = patience_.retry([&] { return base_.list_folder(folder); });
  if (!listing) return std::unexpected(listing.error());
  return std::make_unique<PatientListing>(base_, patience_, folder, std::move(*listing));
}

std::expected<EntryType, IoError> PatientDisk::entry_type(const fs::path& path) {
  return patience_.retry([&] { return base_.entry_type(path); });
}

std::expected<bool, IoError> PatientDisk::entry_exists(const fs::path& path) {
  return patience_.retry([&] { return base_.entry_exists(path); });
}

std::expected<std::optional<fs::perms>, IoError> PatientDisk::file_permissions(
    const fs::path& path) {
  return patience_.retry([&] { return base_.file_permissions(path); });
}

std::expected<void, IoError> PatientDisk::set_permissions(const fs::path& path,
                                                          fs::perms permissions) {
  return patience_.retry([&] { return base_.set_permissions(path, permissions); });
}

namespace {

std::expected<std::unique_ptr<Disk::File>, IoError> as_patient(
    std::expected<std::unique_ptr<Disk::File>, IoError> file, Patience& patience) {
  if (!file) return std::unexpected(file.error());
  return std::make_unique<PatientFile>(std::move(*file), patience);
}

}  // namespace

std::expected<std::unique_ptr<Disk::File>, IoError> PatientDisk::create_new(const fs::path& path) {
  return as_patient(patience_.retry([&] { return base_.create_new(path); }), patience_);
}

std::expected<std::unique_ptr<Disk::File>, IoError> PatientDisk::create_or_truncate(
    const fs::path& path) {
  return as_patient(patience_.retry([&] { return base_.create_or_truncate(path); }), patience_);
}

std::expected<void, IoError> PatientDisk::check_writable(const fs::path& path) {
  return patience_.retry([&] { return base_.check_writable(path); });
}

std::expected<void, IoError> PatientDisk::rename_over(const fs::path& from, const fs::path& to) {
  return patience_.retry([&] { return base_.rename_over(from, to); });
}

std::expected<void, IoError> PatientDisk::sync_folder(const fs::path& folder) {
  return patience_.retry([&] { return base_.sync_folder(folder); });
}

PatientDisk& patient_disk() {
  static PatientDisk disk(real_disk(), patience());
  return disk;
}

IoError still_being_written() {
  return IoError::with_message(ErrorKind::StillBeingWritten,
                               "the file changed each time it was read");
}

bool is_still_being_written(const IoError& error) {
  return error.kind() == ErrorKind::StillBeingWritten;
}

}  // namespace common::system
