#include "common/pipeline/leftover_files.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "common/pipeline/file_replacer.h"
#include "common/system/process.h"
#include "support/log_capture.h"
#include "support/recording_disk.h"
#include "support/temp_dir.h"
#include "support/test_disk.h"

namespace common::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::RecordingDisk;
using test_support::TempDir;

// The ids of processes that run; every other id is free.
constexpr unsigned long LIVE = 4242;
constexpr unsigned long ENDED = 4711;

std::string removed_line(std::string_view name) {
  return "    Removed temporary file " + std::string(name) +
         ", left by an earlier run that was stopped";
}

// A disk on which the removal of one file does nothing, as where another
// program holds it open.
class HoldingDisk final : public test_support::TestDisk {
 public:
  std::string held;
  void remove(const fs::path& path) override {
    if (path.filename() != held) TestDisk::remove(path);
  }
};

// A working folder, a test disk, and a tool whose outputs are named
// "Zusammenfassung_*.csv".
template <typename Disk = RecordingDisk>
struct Folder {
  TempDir dir;
  test_support::ScopedWorkingDir cwd{dir.path()};
  Disk disk;
  test_support::LogCapture log;

  void sweep() {
    remove_leftover_temporaries(
        disk.patient(),
        [](std::string_view name) {
          return name.starts_with("Zusammenfassung_") && name.ends_with(".csv");
        },
        [](unsigned long id) { return id == LIVE; });
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      found.insert(fs::relative(entry.path(), dir.path()).generic_string());
    }
    return found;
  }
};

// Of everything in a working folder, only the temporary files of the tool's
// own outputs whose writer has ended go, each with its line in the log.
TEST(LeftoverTemporaries, RemovesOnlyTheToolsOwnWhoseWriterHasEnded) {
  struct Case {
    std::string name;
    bool removed;
  };
  const std::string dead = std::to_string(ENDED);
  const std::string live = std::to_string(LIVE);
  const std::vector<Case> files{
      {"Zusammenfassung_1_2.csv." + dead + ".tmp", true},
      {"Zusammenfassung_3_4.csv." + dead + ".tmp", true},
      // A writer that runs may still be writing it.
      {"Zusammenfassung_1_2.csv." + live + ".tmp", false},
      // The import file itself and the tool's input.
      {"Zusammenfassung_1_2.csv", false},
      {"Export_1_2.csv", false},
      // Not an output of this tool, or not a temporary file's name.
      {"Export_1_2.csv." + dead + ".tmp", false},
      {"Zusammenfassung_1_2.txt." + dead + ".tmp", false},
      {"Zusammenfassung_1_2.csv.tmp", false},
      {"Zusammenfassung_1_2.csv." + dead + ".tmp.bak", false},
      {"Zusammenfassung_1_2.csv.47x1.tmp", false},
      {"Zusammenfassung_1_2.csv.0" + dead + ".tmp", false},
      {"Zusammenfassung_1_2.csv.99999999999999999999999.tmp", false},
      // Not beside the import files.
      {"Unterordner/Zusammenfassung_1_2.csv." + dead + ".tmp", false},
  };
  Folder<> folder;
  for (const auto& file : files) test_support::write_file(folder.dir / file.name, "halb");
  // A folder of such a name is no file that a run wrote.
  fs::create_directory(folder.dir / ("Zusammenfassung_5_6.csv." + dead + ".tmp"));

  folder.sweep();

  std::set<std::string> kept{"Unterordner", "Zusammenfassung_5_6.csv." + dead + ".tmp"};
  std::vector<std::string> removals;
  std::set<std::string> lines;
  for (const auto& file : files) {
    if (file.removed) {
      removals.push_back("remove " + file.name);
      lines.insert(removed_line(file.name));
    } else {
      kept.insert(file.name);
    }
  }
  EXPECT_EQ(folder.names(), kept);
  // Each removed once, in the order the folder lists them, whatever that is.
  EXPECT_EQ(std::set<std::string>(folder.disk.operations.begin(), folder.disk.operations.end()),
            std::set<std::string>(removals.begin(), removals.end()));
  EXPECT_EQ(folder.disk.operations.size(), removals.size());
  const auto texts = folder.log.texts();
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), lines);
  EXPECT_EQ(texts.size(), lines.size());
}

// A link is not a file a run wrote, whatever it is named; nor is what it
// points to touched.
TEST(LeftoverTemporaries, LeavesALinkOfSuchAName) {
  Folder<> folder;
  test_support::write_file(folder.dir / "Ziel.txt", "bleibt");
  const std::string name = "Zusammenfassung_1_2.csv." + std::to_string(ENDED) + ".tmp";
  std::error_code error;
  fs::create_symlink("Ziel.txt", folder.dir / name, error);
  if (error) GTEST_SKIP() << "no links here: " << error.message();

  folder.sweep();

  EXPECT_TRUE(fs::is_symlink(folder.dir / name));
  EXPECT_EQ(test_support::read_file(folder.dir / "Ziel.txt"), "bleibt");
  EXPECT_TRUE(folder.disk.operations.empty());
  EXPECT_TRUE(folder.log.texts().empty());
}

// A removal that does not happen (say, the file is held open elsewhere) is
// not reported as done; the file waits for a later run.
TEST(LeftoverTemporaries, NamesOnlyWhatIsGone) {
  Folder<HoldingDisk> folder;
  const std::string stays = "Zusammenfassung_1_2.csv." + std::to_string(ENDED) + ".tmp";
  const std::string goes = "Zusammenfassung_3_4.csv." + std::to_string(ENDED) + ".tmp";
  test_support::write_file(folder.dir / stays, "halb");
  test_support::write_file(folder.dir / goes, "halb");
  folder.disk.held = stays;

  folder.sweep();

  EXPECT_TRUE(fs::exists(folder.dir / stays));
  EXPECT_FALSE(fs::exists(folder.dir / goes));
  EXPECT_EQ(folder.log.texts(), std::vector<std::string>{removed_line(goes)});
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
