#include "common/pipeline/file_replacer.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/files.h"
#include "common/system/paths.h"
#include "common/system/process.h"
#include "support/io_errors.h"
#include "support/recording_disk.h"
#include "support/replace_file.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RecordingDisk;
using test_support::replace_file;
using test_support::TempDir;
using test_support::write_file;

TEST(FileReplacer, WritesAllPartsAndReplacesAnOlderFile) {
  TempDir dir;
  const fs::path target = dir / "Fehlzeiten_Zusammenfassung_1_11_2023.csv";
  write_file(target, "an older, longer import file\r\n");
  ASSERT_TRUE(replace_file(target, {"title\r\n", "", "1;U;;;8\r\n"}));
  EXPECT_EQ(read_file(target), "title\r\n1;U;;;8\r\n");
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));
}

TEST(FileReplacer, SyncsTheBytesBeforeTheRenameAndTheFolderAfterIt) {
  TempDir dir;
  write_file(dir / "out.csv", "older");
  RecordingDisk disk;
  ASSERT_TRUE(replace_file(dir / "out.csv", {"new", "er"}, disk.patient()));
  EXPECT_EQ(disk.operations, (std::vector<std::string>{
                                 "check writable out.csv",
                                 "create out.csv.<pid>.tmp",
                                 "write out.csv.<pid>.tmp",
                                 "write out.csv.<pid>.tmp",
                                 "start write-back out.csv.<pid>.tmp",
                                 "sync out.csv.<pid>.tmp",
                                 "close out.csv.<pid>.tmp",
                                 "rename out.csv.<pid>.tmp out.csv",
                                 "sync folder",
                             }));
  EXPECT_EQ(read_file(dir / "out.csv"), "newer");
}

// Each operation fails in turn. Up to the rename the earlier file stays;
// after it the new one is in place, though a failed folder sync is still
// reported. Never is a temporary file left.
TEST(FileReplacer, AFailingOperationLeavesTheTargetWholeAndNoTemporaryFile) {
  RecordingDisk trace;
  {
    TempDir dir;
    write_file(dir / "out.csv", "older");
    ASSERT_TRUE(replace_file(dir / "out.csv", {"newer"}, trace.patient()));
  }
  for (std::size_t i = 0; i < trace.operations.size(); ++i) {
    const std::string& operation = trace.operations[i];
    SCOPED_TRACE(operation);
    TempDir dir;
    write_file(dir / "out.csv", "older");
    RecordingDisk disk;
    disk.fail_at(i, test_support::failure_of_kind(system::ErrorKind::Other));
    const auto replaced = replace_file(dir / "out.csv", {"newer"}, disk.patient());
    const bool renamed = operation == "sync folder";
    EXPECT_EQ(replaced.has_value(), operation.starts_with("start write-back"));
    EXPECT_EQ(read_file(dir / "out.csv"), renamed || replaced ? "newer" : "older");
    EXPECT_FALSE(fs::exists(temporary_path_for(dir / "out.csv")));
  }
}

TEST(FileReplacer, GivesEachProcessATemporaryFileOfItsOwn) {
  const std::string name = temporary_path_for("Fehlzeiten_Zusammenfassung_1_11_2023.csv").string();
  EXPECT_EQ(name, "Fehlzeiten_Zusammenfassung_1_11_2023.csv." +
                      std::to_string(system::process_id()) + ".tmp");
}

TEST(FileReplacer, ReplacesALinkInsteadOfWritingThroughIt) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
  TempDir dir;
  const fs::path elsewhere = dir / "elsewhere.csv";
  write_file(elsewhere, "keep me");
  const fs::path target = dir / "out.csv";
  fs::create_symlink(elsewhere, target);
  ASSERT_TRUE(replace_file(target, {"new"}));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(elsewhere), "keep me");
}

TEST(FileReplacer, FailsOnAFolderAndLeavesNothingBehind) {
  TempDir dir;
  const fs::path target = dir / "out.csv";
  fs::create_directory(target);
  const auto written = replace_file(target, {"lines"});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), test_support::folder_in_the_way_kind());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));
}

TEST(FileReplacer, OverwritesAStaleTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "out.csv";
  write_file(temporary_path_for(target), "left over from an interrupted run");
  ASSERT_TRUE(replace_file(target, {"fresh"}));
  EXPECT_EQ(read_file(target), "fresh");
}

TEST(FileReplacer, KeepsThePermissionsOfTheFileItReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits do not exist on Windows";
#endif
  TempDir dir;
  const fs::path target = dir / "out.csv";
  write_file(target, "older");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(replace_file(target, {"newer"}));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace common::pipeline
