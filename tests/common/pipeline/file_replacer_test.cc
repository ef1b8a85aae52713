/*
 * Checks that a target file goes from its old bytes to its new ones in a single step, with no
 * other file left in its folder. Some tests go through replace_file and look at a real temporary
 * folder; others record or fail single disk operations, or drive FileReplacer itself on a disk in
 * memory. There the order is stage, commit_next, then sync_folders, and a replacer destroyed
 * before commit_next must leave the disk as it was. The last tests cover what may already stand at
 * the target's path or beside it: a link, a folder, a stale temporary file, a file with narrow
 * permissions.
 */
#include "common/pipeline/file_replacer.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/files.h"
#include "common/system/paths.h"
#include "support/io_errors.h"
#include "support/memory_disk.h"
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

// The names in a folder: after a replacement, nothing but the targets.
std::set<std::string> names_in(const fs::path& folder) {
  // A set, because directory_iterator gives entries in no fixed order. Subfolders are listed by
  // name too, but not entered.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(FileReplacer, WritesAllPartsAndReplacesAnOlderFile) {
  TempDir dir;
  const fs::path target = dir / "Fehlzeiten_Zusammenfassung_1_11_2023.csv";
  // The older file has 30 bytes and the new one 16, so writing over it without dropping the rest
  // would show in the comparison.
  write_file(target, "an older, longer import file\r\n");
  ASSERT_TRUE(replace_file(target, {"title\r\n", "", "1;U;;;8\r\n"}));
  EXPECT_EQ(read_file(target), "title\r\n1;U;;;8\r\n");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{target.filename().string()});
}

// The new bytes go to a file of their own, reach storage, and only then take
// the target's name; the folder is synced after the rename.
TEST(FileReplacer, SyncsTheBytesBeforeTheRenameAndTheFolderAfterIt) {
  TempDir dir;
  write_file(dir / "out.csv", "older");
  RecordingDisk disk;
  ASSERT_TRUE(replace_file(dir / "out.csv", {"new", "er"}, disk.patient()));
  ASSERT_GE(disk.operations.size(), 2u);
  ASSERT_TRUE(disk.operations[1].starts_with("create ")) << disk.operations[1];
  // The temporary name is taken from the log, since the test cannot know it beforehand. Index 0 is
  // the writability check, so the create stands at index 1, and the size assertion above keeps
  // that index valid.
  const std::string temporary = disk.operations[1].substr(std::string_view("create ").size());
  EXPECT_NE(temporary, "out.csv");
  EXPECT_EQ(disk.operations, (std::vector<std::string>{
                                 "check writable out.csv",
                                 "create " + temporary,
                                 "write " + temporary,
                                 "write " + temporary,
                                 "start write-back " + temporary,
                                 "sync " + temporary,
                                 "close " + temporary,
                                 "rename " + temporary + " out.csv",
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
  // The trace of one successful run supplies the operations to fail. Each round starts in a fresh
  // folder and fails by position, so a temporary name that differs between runs does not matter.
  for (std::size_t i = 0; i < trace.operations.size(); ++i) {
    const std::string& operation = trace.operations[i];
    SCOPED_TRACE(operation);
    TempDir dir;
    write_file(dir / "out.csv", "older");
    RecordingDisk disk;
    disk.fail_at(i, test_support::failure_of_kind(system::ErrorKind::Other));
    const auto replaced = replace_file(dir / "out.csv", {"newer"}, disk.patient());
    const bool renamed = operation == "sync folder";
    // Starting the write-back is the one step whose failure is tolerated: the replacement still
    // succeeds.
    EXPECT_EQ(replaced.has_value(), operation.starts_with("start write-back"));
    // The condition groups as (renamed || replaced). A failed "rename" gives false and false, so
    // "older" is expected; a failed "sync folder" gives true and false, so "newer" is expected
    // although an error came back.
    EXPECT_EQ(read_file(dir / "out.csv"), renamed || replaced ? "newer" : "older");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.csv"});
  }
}

// A staged file waits beside its target, in a file of its own, while the
// target keeps its earlier bytes; once committed, or once the replacer goes
// without committing it, only the target is there.
TEST(FileReplacer, WritesBesideTheTargetAndLeavesNoTemporaryFile) {
  const fs::path target = "/Mandant/Fehlzeiten_Zusammenfassung_1_11_2023.csv";
  const GroupOutput output{"title\r\n", {"1;U;;;8\r\n"}, 1};
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    test_support::MemoryDisk disk;
    disk.files[target] = "older";
    // The same file name in another folder must come through untouched; the comparison of the
    // whole disk at the end covers it.
    disk.files["/Andere/Fehlzeiten_Zusammenfassung_1_11_2023.csv"] = "other";
    const auto before = disk.files;
    {
      // The inner block ends the replacer's life before the final comparison, which the
      // uncommitted case depends on.
      FileReplacer replacer(disk.patient());
      ASSERT_TRUE(replacer.stage(target, output, [output] { return output; }));
      std::vector<fs::path> added;
      for (const auto& [path, bytes] : disk.files) {
        // The temporary file is found as the one path that was not there before, without assuming
        // how it is named.
        if (!before.contains(path)) added.push_back(path);
      }
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].parent_path(), target.parent_path());
      EXPECT_EQ(disk.files[added[0]], "title\r\n1;U;;;8\r\n");
      EXPECT_EQ(disk.files[target], "older");
      if (commit) {
        ASSERT_TRUE(replacer.commit_next());
        ASSERT_TRUE(replacer.sync_folders());
      }
    }
    auto expected = before;
    if (commit) expected[target] = "title\r\n1;U;;;8\r\n";
    EXPECT_EQ(disk.files, expected);
  }
}

TEST(FileReplacer, ReplacesALinkInsteadOfWritingThroughIt) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the code below is compiled on Windows but not run.
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
  TempDir dir;
  const fs::path elsewhere = dir / "elsewhere.csv";
  write_file(elsewhere, "keep me");
  const fs::path target = dir / "out.csv";
  fs::create_symlink(elsewhere, target);
  ASSERT_TRUE(replace_file(target, {"new"}));
  // is_symlink looks at the entry itself, while read_file below would follow a link; both are
  // needed to tell a replaced link from one written through.
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(elsewhere), "keep me");
}

TEST(FileReplacer, FailsOnAFolderAndLeavesNothingBehind) {
  TempDir dir;
  const fs::path target = dir / "out.csv";
  fs::create_directory(target);
  const auto written = replace_file(target, {"lines"});
  // Must stop the test when a value came back, because error() may only be read when there is
  // none.
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), test_support::folder_in_the_way_kind());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.csv"});
}

TEST(FileReplacer, OverwritesAStaleTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "out.csv";
  // Works only while the replacement picks this same path again. The stale text is longer than
  // "fresh", so any of it left in the file would show.
  write_file(temporary_path_for(target), "left over from an interrupted run");
  ASSERT_TRUE(replace_file(target, {"fresh"}));
  EXPECT_EQ(read_file(target), "fresh");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.csv"});
}

TEST(FileReplacer, KeepsThePermissionsOfTheFileItReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits do not exist on Windows";
#endif
  TempDir dir;
  const fs::path target = dir / "out.csv";
  write_file(target, "older");
  // Mode 0600 differs from the 0644 that an ordinary create gives under the common umask 022, so
  // permissions that were not carried over would be noticed.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(replace_file(target, {"newer"}));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace common::pipeline
