#include "common/system/patient_disk.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "support/faulty_disk.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace common::system
