#include "common/pipeline/write_batch.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/io_error.h"
#include "support/faulty_disk.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyDisk;

// Three files staged in a batch, the second of which replaces an earlier one.
struct Batch {
  test_support::MemoryDisk memory;
  FaultyDisk disk{memory};
  std::vector<StagedGroup> groups{{"eins.csv", 1}, {"zwei.csv", 2}, {"drei.csv", 3}};

  Batch() { memory.files["/zwei.csv"] = "earlier\r\n"; }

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
  EXPECT_EQ(batch.memory.files, (std::map<fs::path, std::string>{{"/eins.csv", "eins.csv\r\n"},
                                                                 {"/zwei.csv", "zwei.csv\r\n"},
                                                                 {"/drei.csv", "drei.csv\r\n"}}));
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
  // Nothing else: no temporary file outlives the pass.
  EXPECT_EQ(batch.memory.files, (std::map<fs::path, std::string>{{"/eins.csv", "eins.csv\r\n"},
                                                                 {"/zwei.csv", "earlier\r\n"}}));
}

}  // namespace
}  // namespace common::pipeline
