// A disk in memory, for the tests that only need files and for the fuzz
// targets: the reading pass walks and reads the files put here, the writing
// pass puts its files here instead of on storage, and reads find them there,
// so a test touches no folder of the machine and an input costs no file
// creation, no sync and no clean-up. Like a file system, it refuses a name
// longer than 255 bytes, a temporary file that is there already and a file
// where a folder is. Its working folder is the root: a relative path is
// below it. Reads may come from several threads at once while nothing
// writes.
#pragma once

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/system/patient_disk.h"

namespace test_support {

class MemoryDisk final : public common::system::Disk {
 public:
  static constexpr std::size_t MAX_NAME = 255;

  // Every file there is, by absolute path, with its bytes.
  std::map<std::filesystem::path, std::string> files;

  // Where `path` is: relative paths are below the working folder, the root.
  static std::filesystem::path at(const std::filesystem::path& path) {
    return (std::filesystem::path("/") / path).lexically_normal();
  }

  // This disk as the passes get it; it never fails, so it never waits.
  common::system::PatientDisk& patient() { return patient_; }

  std::expected<std::filesystem::path, common::system::IoError> current_dir() override {
    return std::filesystem::path("/");
  }

  std::expected<common::system::FileRead, common::system::IoError> read_file(
      const std::filesystem::path& path, std::string& buffer) override {
    const auto file = files.find(at(path));
    if (file == files.end()) {
      return std::unexpected(
          common::system::IoError::from_errno(is_folder(path) ? EISDIR : ENOENT));
    }
    buffer = file->second;
    // Its size is what a change shows; nothing writes while it is read.
    const common::system::FileStamp stamp{static_cast<long long>(buffer.size()), 0};
    return common::system::FileRead{stamp, stamp};
  }
  // A folder is there while a file below it is. Its entries are listed by
  // name, folders and files mixed (as NTFS lists them), or in the reverse
  // order when `reverse_listings` is set.
  bool reverse_listings = false;
  std::expected<std::unique_ptr<Listing>, common::system::IoError> list_folder(
      const std::filesystem::path& listed) override {
    const std::filesystem::path folder = at(listed);
    std::map<std::filesystem::path, common::system::EntryType> entries;
    for (const auto& [path, bytes] : files) {
      const auto below = path.lexically_relative(folder);
      if (below.empty() || *below.begin() == "..") continue;
      const auto name = *below.begin();
      entries.emplace(folder / name, name == below ? common::system::EntryType::File
                                                   : common::system::EntryType::Folder);
    }
    if (entries.empty() && folder != "/") {
      return std::unexpected(common::system::IoError::from_errno(ENOENT));
    }
    auto listing = std::make_unique<MemoryListing>();
    for (const auto& [path, type] : entries) listing->entries.push_back({path, type});
    if (reverse_listings) std::reverse(listing->entries.begin(), listing->entries.end());
    return listing;
  }
  std::expected<common::system::EntryType, common::system::IoError> entry_type(
      const std::filesystem::path& path) override {
    if (files.contains(at(path))) return common::system::EntryType::File;
    if (is_folder(path)) return common::system::EntryType::Folder;
    return common::system::EntryType::Other;
  }
  std::expected<bool, common::system::IoError> entry_exists(
      const std::filesystem::path& path) override {
    return files.contains(at(path)) || is_folder(path);
  }
  std::expected<std::optional<std::filesystem::perms>, common::system::IoError> file_permissions(
      const std::filesystem::path& path) override {
    if (!files.contains(at(path))) return std::nullopt;
    return std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  }
  std::expected<void, common::system::IoError> set_permissions(const std::filesystem::path&,
                                                               std::filesystem::perms) override {
    return {};
  }
  // The log's file.
  std::expected<std::unique_ptr<File>, common::system::IoError> create_or_truncate(
      const std::filesystem::path& path) override {
    if (is_folder(path)) return std::unexpected(common::system::IoError::from_errno(EISDIR));
    std::string& bytes = files[at(path)];
    bytes.clear();
    return std::make_unique<MemoryFile>(bytes);
  }
  std::expected<std::unique_ptr<File>, common::system::IoError> create_new(
      const std::filesystem::path& path) override {
    if (path.filename().native().size() > MAX_NAME) {
      return std::unexpected(common::system::IoError::from_errno(ENAMETOOLONG));
    }
    if (is_folder(path)) return std::unexpected(common::system::IoError::from_errno(EEXIST));
    const auto [file, created] = files.try_emplace(at(path));
    if (!created) return std::unexpected(common::system::IoError::from_errno(EEXIST));
    return std::make_unique<MemoryFile>(file->second);
  }
  std::expected<void, common::system::IoError> check_writable(
      const std::filesystem::path&) override {
    return {};
  }
  std::expected<void, common::system::IoError> rename_over(
      const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (is_folder(to)) return std::unexpected(common::system::IoError::from_errno(EISDIR));
    auto moved = files.extract(at(from));
    if (moved.empty()) return std::unexpected(common::system::IoError::from_errno(ENOENT));
    files.erase(at(to));
    moved.key() = at(to);
    files.insert(std::move(moved));
    return {};
  }
  std::expected<void, common::system::IoError> sync_folder(const std::filesystem::path&) override {
    return {};
  }
  void remove(const std::filesystem::path& path) override { files.erase(at(path)); }

 private:
  // A folder is there while a file below it is; the root always is.
  bool is_folder(const std::filesystem::path& path) const {
    const std::filesystem::path folder = at(path);
    if (folder == "/") return true;
    for (const auto& [file, bytes] : files) {
      const auto below = file.lexically_relative(folder);
      if (!below.empty() && below != "." && *below.begin() != "..") return true;
    }
    return false;
  }

  class MemoryListing final : public Listing {
   public:
    std::vector<common::system::FolderEntry> entries;
    std::expected<std::optional<common::system::FolderEntry>, common::system::IoError> next()
        override {
      if (next_ == entries.size()) return std::nullopt;
      return entries[next_++];
    }

   private:
    std::size_t next_ = 0;
  };

  // Writes into its entry of `files`, which stays where it is in the map
  // while other entries come and go.
  class MemoryFile final : public File {
   public:
    explicit MemoryFile(std::string& bytes) : bytes_(bytes) {}
    std::expected<void, common::system::IoError> write_rest(std::string_view& bytes) override {
      bytes_.append(bytes);
      bytes = {};
      return {};
    }
    void start_write_back() override {}
    std::expected<void, common::system::IoError> sync() override { return {}; }
    std::expected<void, common::system::IoError> close() override { return {}; }

   private:
    std::string& bytes_;
  };

  common::system::PatientDisk patient_{*this, common::system::patience()};
};

}  // namespace test_support
