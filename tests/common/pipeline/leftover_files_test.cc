#include "common/pipeline/leftover_files.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "common/pipeline/file_replacer.h"
#include "common/system/process.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"
#include "support/test_disk.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::MemoryDisk;

std::string removed_line(std::string_view name) {
  return "    Removed temporary file " + std::string(name) +
         ", left by an earlier run that was stopped";
}

// The tool's outputs are named "Zusammenfassung_*.csv".
bool is_output_name(std::string_view name) {
  return name.starts_with("Zusammenfassung_") && name.ends_with(".csv");
}

// The writer of every temporary file has ended.
bool none_runs(unsigned long) { return false; }

// A disk whose removals never happen, as for a run killed before it could
// clean up.
class KilledRunDisk final : public test_support::TestDisk {
 public:
  using TestDisk::TestDisk;
  void remove(const fs::path&) override {}
};

// What a run killed while it wrote `targets` leaves on `disk`: each staged,
// never committed, never removed. The paths of the files left.
std::set<fs::path> left_by_a_killed_run(MemoryDisk& disk, const std::vector<fs::path>& targets) {
  const auto before = disk.files;
  {
    KilledRunDisk killed(disk);
    FileReplacer replacer(killed.patient());
    for (const fs::path& target : targets) {
      const GroupOutput output{"halb\r\n", {}, 0};
      EXPECT_TRUE(replacer.stage(target, output, [output] { return output; })) << target;
    }
  }
  std::set<fs::path> left;
  for (const auto& [path, bytes] : disk.files) {
    if (!before.contains(path)) left.insert(path);
  }
  EXPECT_EQ(left.size(), targets.size());
  return left;
}

// A disk that keeps the paths it is asked to remove, in order; the removal
// of `held` does not happen (say, another program holds it open).
class WatchingDisk final : public test_support::TestDisk {
 public:
  using TestDisk::TestDisk;
  fs::path held;
  std::vector<fs::path> removed;
  void remove(const fs::path& path) override {
    removed.push_back(path);
    if (path != held) TestDisk::remove(path);
  }
};

// Of everything in a working folder, only the temporary files that the tool
// itself left of its own outputs beside them go, each once and with its line
// in the log. Files the user named alike, the tool's temporary files of
// other files or in a folder below, and a folder stay.
TEST(LeftoverTemporaries, RemovesOnlyWhatTheToolLeftOfItsOutputs) {
  MemoryDisk memory;
  const std::set<fs::path> goes =
      left_by_a_killed_run(memory, {"/Zusammenfassung_1_2.csv", "/Zusammenfassung_3_4.csv"});
  left_by_a_killed_run(memory, {"/Export_1_2.csv", "/Zusammenfassung_1_2.txt",
                                "/Unterordner/Zusammenfassung_1_2.csv"});
  for (const std::string user_file :
       {"Zusammenfassung_1_2.csv", "Export_1_2.csv", "Zusammenfassung_1_2.csv.tmp",
        "Zusammenfassung_1_2.csv.47x1.tmp", "Zusammenfassung_1_2.csv.04711.tmp",
        "Zusammenfassung_1_2.csv.99999999999999999999999.tmp", "Zusammenfassung_1_2.tmp"}) {
    memory.files["/" + user_file] = "bleibt";
  }
  // A file named like the tool's own with something after it, and a folder
  // of such a name.
  memory.files[goes.begin()->string() + ".bak"] = "bleibt";
  memory.files[temporary_path_for("/Zusammenfassung_5_6.csv") / "a.csv"] = "bleibt";

  std::map<fs::path, std::string> kept = memory.files;
  std::set<std::string> lines;
  for (const fs::path& path : goes) {
    kept.erase(path);
    lines.insert(removed_line(path.filename().string()));
  }
  WatchingDisk disk(memory);
  test_support::LogCapture log;

  remove_leftover_temporaries(disk.patient(), is_output_name, none_runs);

  EXPECT_EQ(memory.files, kept);
  // Each removed once, in the order the folder lists them, whatever that is.
  EXPECT_EQ(std::set<fs::path>(disk.removed.begin(), disk.removed.end()), goes);
  EXPECT_EQ(disk.removed.size(), goes.size());
  const auto texts = log.texts();
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), lines);
  EXPECT_EQ(texts.size(), lines.size());
}

// A writer that still runs may still be writing its file: here, this very
// process, asked as a run asks.
TEST(LeftoverTemporaries, KeepsWhatARunningProcessWrites) {
  MemoryDisk memory;
  left_by_a_killed_run(memory, {"/Zusammenfassung_1_2.csv"});
  const auto before = memory.files;
  test_support::LogCapture log;

  remove_leftover_temporaries(memory.patient(), is_output_name);

  EXPECT_EQ(memory.files, before);
  EXPECT_TRUE(log.texts().empty());
}

// A removal that does not happen is not reported as done; the file waits
// for a later run.
TEST(LeftoverTemporaries, NamesOnlyWhatIsGone) {
  MemoryDisk memory;
  const std::set<fs::path> left =
      left_by_a_killed_run(memory, {"/Zusammenfassung_1_2.csv", "/Zusammenfassung_3_4.csv"});
  const fs::path stays = *left.begin();
  const fs::path goes = *left.rbegin();
  WatchingDisk disk(memory);
  disk.held = stays;
  test_support::LogCapture log;

  remove_leftover_temporaries(disk.patient(), is_output_name, none_runs);

  EXPECT_TRUE(memory.files.contains(stays));
  EXPECT_FALSE(memory.files.contains(goes));
  EXPECT_EQ(log.texts(), std::vector<std::string>{removed_line(goes.filename().string())});
}

// A link is not a file a run wrote, whatever it is named; nor is what it
// points to touched. Links are the file system's own.
TEST(LeftoverTemporaries, LeavesALinkOfSuchAName) {
  test_support::TempDir dir;
  test_support::ScopedWorkingDir cwd{dir.path()};
  test_support::write_file(dir / "Ziel.txt", "bleibt");
  const fs::path link = dir.path() / temporary_path_for("Zusammenfassung_1_2.csv");
  std::error_code error;
  fs::create_symlink("Ziel.txt", link, error);
  if (error) GTEST_SKIP() << "no links here: " << error.message();
  WatchingDisk disk;
  test_support::LogCapture log;

  remove_leftover_temporaries(disk.patient(), is_output_name, none_runs);

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test_support::read_file(dir / "Ziel.txt"), "bleibt");
  EXPECT_TRUE(disk.removed.empty());
  EXPECT_TRUE(log.texts().empty());
}

// The names the writing pass gives its temporary files are found again as
// this process's, for the target they were made for.
TEST(LeftoverTemporaries, TellsTheWriterOfThisProcesssTemporaryFiles) {
  for (const std::string target : {"Zusammenfassung_1_2.csv", "a.b", "x"}) {
    const std::string name = temporary_path_for(target).string();
    const auto parsed = parse_temporary_name(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->target, target);
    EXPECT_EQ(parsed->writer, system::process_id());
  }
}

}  // namespace
}  // namespace common::pipeline
