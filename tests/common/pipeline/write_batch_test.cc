#include "common/pipeline/write_batch.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "support/faulty_disk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyDisk;
using test_support::TempDir;

// Three files staged in a batch, the second of which replaces an earlier one.
struct Batch {
  TempDir dir;
  test_support::ScopedWorkingDir cwd{dir.path()};
  FaultyDisk disk;
  std::vector<StagedGroup> groups{{"eins.csv", 1}, {"zwei.csv", 2}, {"drei.csv", 3}};

  Batch() { test_support::write_file(dir / "zwei.csv", "earlier\r\n"); }

  std::expected<void, system::IoError> stage_and_commit(FileReplacer& replacer) {
    for (const auto& group : groups) {
      const GroupOutput output{group.name + "\r\n", {}, group.entries};
      if (auto staged = replacer.stage(group.name, output, [output] { return output; }); !staged) {
        return staged;
      }
    }
    return commit_groups(replacer, groups);
  }
};

TEST(WriteBatch, PutsTheFilesInPlaceInOrderWithTheirLogLines) {
  Batch batch;
  test_support::LogCapture log;
  FileReplacer replacer(batch.disk.patient());
  ASSERT_TRUE(batch.stage_and_commit(replacer));
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "Writing to file eins.csv", "    Wrote 1 entries", "Writing to file zwei.csv",
                "    File already exists, overwriting it", "    Wrote 2 entries",
                "Writing to file drei.csv", "    Wrote 3 entries"}));
  EXPECT_EQ(test_support::read_file(batch.dir / "zwei.csv"), "zwei.csv\r\n");
  EXPECT_TRUE(batch.groups.empty());
}

// The log and the files in place are those of writing one file after the
// other: the first in place, the failing one and the one after it untouched.
TEST(WriteBatch, StopsAtTheFirstFileThatCannotBePutInPlace) {
  Batch batch;
  batch.disk.fail(FaultyDisk::Call::Rename, "zwei.csv",
                  system::IoError::with_message(system::ErrorKind::PermissionDenied, "held"),
                  FaultyDisk::ALWAYS);
  test_support::LogCapture log;
  {
    FileReplacer replacer(batch.disk.patient());
    ASSERT_FALSE(batch.stage_and_commit(replacer));
  }
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"Writing to file eins.csv", "    Wrote 1 entries",
                                      "Writing to file zwei.csv",
                                      "    File already exists, overwriting it"}));
  EXPECT_EQ(test_support::read_file(batch.dir / "eins.csv"), "eins.csv\r\n");
  EXPECT_EQ(test_support::read_file(batch.dir / "zwei.csv"), "earlier\r\n");
  EXPECT_FALSE(fs::exists(batch.dir / "drei.csv"));
  for (const auto& entry : fs::directory_iterator(batch.dir.path())) {
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
  }
}

}  // namespace
}  // namespace common::pipeline
