#include "common/system/patient_disk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/file_stamp.h"
#include "common/system/io_error.h"
#include "support/faulty_disk.h"
#include "support/io_errors.h"
#include "support/recording_disk.h"
#include "support/temp_dir.h"
#include "support/test_disk.h"

namespace common::system {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyDisk;
using test_support::RecordingDisk;
using test_support::TempDir;
using Call = FaultyDisk::Call;

using test_support::hiccup;
// A failure that does not pass.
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
// unit again instead. The disk below the hiccups sees each write once.
TEST(PatientDisk, WritesOnAfterAHiccupAndTriesAUnitWholeFromItsStart) {
  TempDir dir;
  const fs::path path = dir / "out.csv";
  RecordingDisk below;
  FaultyDisk disk(below);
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
  EXPECT_EQ(below.operations,
            (std::vector<std::string>{"remove out.csv", "create out.csv", "write out.csv",
                                      "remove out.csv", "create out.csv", "write out.csv",
                                      "sync out.csv", "close out.csv"}));
}

// What each read sees of a file, in turn; the last step stands for all
// reads after it. Each read leaves "read N" in the buffer.
using Step = std::expected<FileRead, IoError>;
class ScriptedDisk final : public test_support::TestDisk {
 public:
  explicit ScriptedDisk(std::vector<Step> steps) : steps_(std::move(steps)) {}

  std::expected<FileRead, IoError> read_file(const fs::path&, std::string& buffer) override {
    const Step& step = steps_[std::min(reads_, steps_.size() - 1)];
    buffer = "read " + std::to_string(++reads_);
    return step;
  }
  std::size_t reads() const { return reads_; }

 private:
  std::vector<Step> steps_;
  std::size_t reads_ = 0;
};

// A read that saw the file go from size `from` to size `to`.
Step saw(long long from, long long to) { return FileRead{FileStamp{from, 1}, FileStamp{to, 1}}; }

TEST(PatientDisk, ReadsAFileThatChangedAgainUntilTwoReadsInARowSeeItTheSame) {
  const IoError gone = IoError::from_errno(ENOENT);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<std::size_t> reads;             // none: as many as ten seconds allow
    std::expected<std::string, IoError> outcome;  // the bytes kept, or the failure
  };
  const std::vector<Case> cases{
      {"unchanged", {saw(10, 10)}, 1, "read 1"},
      {"grown once", {saw(10, 20), saw(20, 20)}, 2, "read 2"},
      {"grown again in the wait", {saw(10, 20), saw(30, 30), saw(30, 30)}, 3, "read 3"},
      {"a hiccup in between", {saw(10, 20), std::unexpected(hiccup()), saw(20, 20)}, 3, "read 3"},
      {"gone in between", {saw(10, 20), std::unexpected(gone)}, 2, std::unexpected(gone)},
      {"growing all the time", {saw(10, 20)}, std::nullopt, std::unexpected(still_being_written())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDisk disk(c.steps);
    std::string buffer;
    const auto read = disk.patient().read_file("Export_048274_11_2023.csv", buffer);
    const auto waited = disk.quick_patience().waited();
    if (c.reads) {
      EXPECT_EQ(disk.reads(), *c.reads);
      // The writer has been quiet for a wait at least.
      EXPECT_EQ(waited > std::chrono::milliseconds(0), *c.reads > 1);
    } else {
      EXPECT_GE(waited, std::chrono::seconds(10));
    }
    if (c.outcome) {
      EXPECT_TRUE(read);
      EXPECT_EQ(buffer, *c.outcome);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().debug(), c.outcome.error().debug());
    }
  }
  EXPECT_TRUE(is_still_being_written(still_being_written()));
  EXPECT_FALSE(is_still_being_written(IoError::from_os(EBUSY)));
  EXPECT_FALSE(is_still_being_written(
      IoError::with_message(ErrorKind::ResourceBusy, "the file changed each time it was read")));
  EXPECT_FALSE(is_still_being_written(gone));
}

// A file that another program holds is waited for by the patient disk, each
// wait counted like any other, in the calls that meet one: an export read,
// an import file checked, created and renamed over. Held for good, the
// file's failure stands after about three seconds, as the system gave it.
TEST(PatientDisk, WaitsForAHeldFileThenGivesItUp) {
  TempDir dir;
  test_support::write_file(dir / "a.csv", "bytes");
  test_support::write_file(dir / "out.csv", "earlier");
  const IoError held = test_support::held_file();
  struct Case {
    const char* what;
    Call call;
    const char* name;
    std::function<bool(PatientDisk&)> succeeds;
  };
  const std::vector<Case> cases{
      {"read", Call::Read, "a.csv",
       [&](PatientDisk& disk) {
         std::string buffer;
         return disk.read_file(dir / "a.csv", buffer).has_value() && buffer == "bytes";
       }},
      {"checked before it is replaced", Call::CheckWritable, "out.csv",
       [&](PatientDisk& disk) { return disk.check_writable(dir / "out.csv").has_value(); }},
      {"created", Call::Create, "new.csv",
       [&](PatientDisk& disk) { return disk.create_new(dir / "new.csv").has_value(); }},
      {"renamed over", Call::Rename, "out.csv",
       [&](PatientDisk& disk) {
         test_support::write_file(dir / "out.csv.1.tmp", "fresh");
         return disk.rename_over(dir / "out.csv.1.tmp", dir / "out.csv").has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyDisk briefly;
    briefly.fail(c.call, c.name, held, 3);
    EXPECT_TRUE(c.succeeds(briefly.patient()));
    EXPECT_EQ(briefly.quick_patience().waits(), 3u);
    EXPECT_LT(briefly.quick_patience().waited(), std::chrono::milliseconds(500));
    fs::remove(dir / "new.csv");

    FaultyDisk for_good;
    for_good.fail(c.call, c.name, held, FaultyDisk::ALWAYS);
    EXPECT_FALSE(c.succeeds(for_good.patient()));
    EXPECT_GE(for_good.quick_patience().waited(), std::chrono::seconds(3));
    EXPECT_LT(for_good.quick_patience().waited(), std::chrono::seconds(4));
  }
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
