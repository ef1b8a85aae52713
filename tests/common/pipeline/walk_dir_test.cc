#include "common/pipeline/walk_dir.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/pipeline/file_replacer.h"
#include "support/memory_disk.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::write_file;

// The walk takes any list of endings: here those of the two formats.
constexpr std::array<std::string_view, 1> CSV{".csv"};
constexpr std::array<std::string_view, 2> CSV_AND_TXT{".csv", ".txt"};

// Which names a tool reads, with the Agenda endings and the LODAS ones: its
// own endings, never its outputs, their
// temporary files or the log.
TEST(CandidateName, FollowsTheEndingsAndLeavesOutOutputsAndTheLog) {
  const struct {
    std::string name;
    bool agenda;
    bool lodas;
  } cases[] = {
      {"a.csv", true, true},
      {"a.txt", false, true},
      {".csv", true, true},
      {"a.CSV", false, false},
      {"a.TXT", false, false},
      {"a.csv.bak", false, false},
      {"log.txt", false, false},
      {"LOG.txt", false, true},
      {"log.txt.csv", true, true},
      {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv", false, false},
      {"Zusammenfassung_1_2.txt", false, false},
      {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv.tmp", false, false},
      {temporary_path_for("Fehlzeiten_Zusammenfassung_048274_11_2023.csv").string(), false, false},
      {temporary_path_for("Zusammenfassung_1_2.txt").string(), false, false},
      {"zusammenfassung.csv", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_candidate_name(c.name, CSV), c.agenda) << c.name;
    EXPECT_EQ(is_candidate_name(c.name, CSV_AND_TXT), c.lodas) << c.name;
  }
}

// The candidates' paths below the working folder, in walk order.
std::vector<std::string> walk_names(std::span<const std::string_view> extensions,
                                    system::PatientDisk& disk = system::patient_disk()) {
  auto walk = walk_dir(extensions, disk);
  EXPECT_TRUE(walk.has_value());
  std::vector<std::string> names;
  while (auto candidate = walk->next()) {
    // Rooted, not relative to a working folder that may change: `C:\...` on
    // Windows, and `/...` on POSIX and on the in-memory disk everywhere.
    EXPECT_TRUE(candidate->path.has_root_directory()) << candidate->path;
    EXPECT_EQ(candidate->path.filename().string(), candidate->name);
    names.push_back(candidate->path.lexically_relative(walk->start()).generic_string());
  }
  return names;
}

TEST(WalkDir, FindsRegularFilesInEveryFolderButNoLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
  TempDir dir;
  write_file(dir / "a.csv", "");
  write_file(dir / "sub/deeper/b.csv", "");
  write_file(dir / "x.csv/c.csv", "");  // a folder named like a candidate
  write_file(dir / "Zusammenfassung_folder/d.csv", "");
  write_file(dir / "other/e.txt", "");
  fs::create_symlink(dir / "a.csv", dir / "link.csv");
  fs::create_directory_symlink(dir / "sub", dir / "linked_folder");
  fs::create_symlink(dir / "loop", dir / "loop");  // a link to itself
  ScopedWorkingDir cwd(dir.path());

  auto names = walk_names(CSV);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Zusammenfassung_folder/d.csv", "a.csv",
                                             "sub/deeper/b.csv", "x.csv/c.csv"}));
}

// In either listing order, the files of a folder come as one block.
TEST(WalkDir, ListsAFoldersContentRightAfterTheFolder) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reversed listings" : "listings by name");
    test_support::MemoryDisk disk;
    disk.reverse_listings = reverse;
    for (const char* path : {"/one/a.csv", "/one/two/b.csv", "/one/c.csv", "/three/d.csv"}) {
      disk.files[path] = "";
    }
    const std::vector<std::string> by_name{"one/a.csv", "one/c.csv", "one/two/b.csv",
                                           "three/d.csv"};
    const std::vector<std::string> reversed{"three/d.csv", "one/two/b.csv", "one/c.csv",
                                            "one/a.csv"};
    EXPECT_EQ(walk_names(CSV, disk.patient()), reverse ? reversed : by_name);
  }
}

TEST(WalkDir, SkipsAFolderItCannotListAndGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "folder permissions of this kind do not exist on Windows";
#endif
  if (test_support::running_as_root())
    GTEST_SKIP() << "root lists every folder; the end-to-end tests cover this as another user";
  TempDir dir;
  write_file(dir / "closed/a.csv", "");
  write_file(dir / "open/b.csv", "");
  fs::permissions(dir / "closed", fs::perms::none);
  ScopedWorkingDir cwd(dir.path());
  EXPECT_EQ(walk_names(CSV), std::vector<std::string>{"open/b.csv"});
}

TEST(WalkDir, FailsWhenTheWorkingDirectoryIsGone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not delete a folder that a program works in";
#endif
  auto dir = std::make_unique<TempDir>();
  const fs::path gone = dir->path() / "gone";
  fs::create_directory(gone);
  ScopedWorkingDir cwd(gone);
  fs::remove(gone);
  auto walk = walk_dir(CSV);
  ASSERT_FALSE(walk.has_value());
  EXPECT_EQ(walk.error().kind(), system::ErrorKind::NotFound);
}

}  // namespace
}  // namespace common::pipeline
