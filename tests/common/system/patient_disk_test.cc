#include "common/system/patient_disk.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "support/faulty_disk.h"
#include "support/temp_dir.h"
#include "support/test_disk.h"

namespace common::system {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyDisk;
using test_support::TempDir;
using Call = FaultyDisk::Call;

// A code that counts as a file server's hiccup on the system at hand, and
// one that does not.
IoError hiccup() {
#ifdef _WIN32
  return IoError::from_os(64);  // ERROR_NETNAME_DELETED
#else
  return IoError::from_errno(EIO);
#endif
}
IoError refusal() { return IoError::with_message(ErrorKind::PermissionDenied, "refused"); }

std::vector<std::string> names_listed(Disk& disk, const fs::path& folder) {
  std::vector<std::string> names;
  auto listing = disk.list_folder(folder);
  EXPECT_TRUE(listing.has_value());
  if (!listing) return names;
  while (true) {
    auto entry = (*listing)->next();
    EXPECT_TRUE(entry.has_value());
    if (!entry || !*entry) break;
    names.push_back((*entry)->path.filename().string());
  }
  return names;
}

TEST(PatientDisk, WaitsOutAHiccupButNotARefusal) {
  TempDir dir;
  test_support::write_file(dir / "a.csv", "bytes");
  FaultyDisk disk;
  std::string buffer;
  disk.fail(Call::Read, "a.csv", hiccup(), 2);
  ASSERT_TRUE(disk.patient().read_file(dir / "a.csv", buffer));
  EXPECT_EQ(buffer, "bytes");
  EXPECT_EQ(disk.quick_patience().waits(), 2u);

  disk.fail(Call::EntryType, "a.csv", refusal(), 1);
  EXPECT_FALSE(disk.patient().entry_type(dir / "a.csv"));
  EXPECT_EQ(disk.quick_patience().waits(), 2u);
}

// Wherever it fails, a listing gives each entry once, in the order of a
// listing without a fault.
TEST(PatientDisk, AListingThatFailsHalfWayGoesOnAfterTheEntriesHandedOn) {
  TempDir dir;
  for (const char* name : {"a", "b", "c", "d", "e"}) test_support::write_file(dir / name, "");
  const std::string folder = dir.path().filename().string();
  FaultyDisk clean;
  const auto expected = names_listed(clean, dir.path());
  ASSERT_EQ(expected.size(), 5u);
  for (std::size_t after = 0; after <= 5; ++after) {
    SCOPED_TRACE(after);
    FaultyDisk disk;
    disk.fail(Call::NextEntry, folder, hiccup(), 2, after);
    EXPECT_EQ(names_listed(disk.patient(), dir.path()), expected);
    EXPECT_GT(disk.quick_patience().waits(), 0u);
  }
}

// A write goes on where it failed; a sync is not made again on the same
// file, as a failed sync may have lost its bytes: try_whole starts the whole
// unit again instead.
TEST(PatientDisk, WritesOnAfterAHiccupAndTriesAUnitWholeFromItsStart) {
  TempDir dir;
  const fs::path path = dir / "out.csv";
  FaultyDisk disk;
  disk.fail(Call::Write, "out.csv", hiccup(), 1);
  disk.fail(Call::Sync, "out.csv", hiccup(), 1);
  std::size_t units = 0;
  const auto written = disk.patient().try_whole([&](Disk& once) -> std::expected<void, IoError> {
    ++units;
    once.remove(path);
    auto file = disk.patient().create_new(path);
    if (!file) return std::unexpected(file.error());
    std::string_view bytes = "4711;U;01.11.2023;;8,0\r\n";
    if (auto done = (*file)->write_rest(bytes); !done) return done;
    if (auto done = (*file)->sync(); !done) return done;
    return (*file)->close();
  });
  ASSERT_TRUE(written);
  EXPECT_EQ(units, 2u);
  EXPECT_EQ(test_support::read_file(path), "4711;U;01.11.2023;;8,0\r\n");
}

// A disk whose files write parts through the real file, but whose first
// write of parts stops part-way, `cut` bytes in, with a hiccup.
class StutteringDisk final : public test_support::TestDisk {
 public:
  explicit StutteringDisk(std::size_t cut) : cut_(cut) {}

  std::expected<std::unique_ptr<File>, IoError> create_new(const fs::path& path) override {
    auto file = TestDisk::create_new(path);
    if (!file) return file;
    return std::make_unique<StutteringFile>(std::move(*file), cut_);
  }

 private:
  class StutteringFile final : public File {
   public:
    StutteringFile(std::unique_ptr<File> file, std::size_t cut)
        : file_(std::move(file)), cut_(cut) {}
    std::expected<void, IoError> write_rest(std::string_view& bytes) override {
      return file_->write_rest(bytes);
    }
    std::expected<void, IoError> write_parts(std::span<std::string_view>& parts) override {
      if (stuttered_) return file_->write_parts(parts);
      stuttered_ = true;
      // The parts up to the cut, as a write that stopped there leaves them.
      std::vector<std::string_view> head;
      std::size_t left = cut_;
      std::size_t whole = 0;
      for (; whole < parts.size() && parts[whole].size() <= left; ++whole) {
        head.push_back(parts[whole]);
        left -= parts[whole].size();
      }
      if (whole < parts.size()) head.push_back(parts[whole].substr(0, left));
      std::span<std::string_view> written = head;
      if (auto done = file_->write_parts(written); !done) return done;
      parts = parts.subspan(whole);
      if (!parts.empty()) parts.front().remove_prefix(left);
      return std::unexpected(hiccup());
    }
    void start_write_back() override { file_->start_write_back(); }
    std::expected<void, IoError> sync() override { return file_->sync(); }
    std::expected<void, IoError> close() override { return file_->close(); }

   private:
    std::unique_ptr<File> file_;
    std::size_t cut_;
    bool stuttered_ = false;
  };

  std::size_t cut_;
};

// Parts written in one call that stops part-way go on where it stopped: every
// byte once, in order, wherever the cut falls (in a part, between parts,
// past an empty one), also past the most parts a system call takes.
TEST(PatientDisk, WritesPartsOnWhereAWriteStopped) {
  TempDir dir;
  std::vector<std::string> texts = {"head\r\n", "", "4711;U;01.11.2023;;8,0\r\n", "x"};
  for (int i = 0; i < 2000; ++i) texts.push_back(std::to_string(i) + "\r\n");
  std::string whole;
  for (const auto& text : texts) whole += text;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{8},
                                std::size_t{31}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    StutteringDisk disk(cut);
    const fs::path path = dir / ("out" + std::to_string(cut) + ".csv");
    auto file = disk.patient().create_new(path);
    ASSERT_TRUE(file);
    std::vector<std::string_view> parts(texts.begin(), texts.end());
    std::span<std::string_view> rest = parts;
    ASSERT_TRUE((*file)->write_parts(rest));
    EXPECT_TRUE(rest.empty());
    ASSERT_TRUE((*file)->close());
    EXPECT_EQ(test_support::read_file(path), whole);
    EXPECT_EQ(disk.quick_patience().waits(), 1u);
  }
}

}  // namespace
}  // namespace common::system
