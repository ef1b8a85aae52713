// An export that the workforce-management system is still writing when the
// run reads it: read again until it stays the same, or skipped, named by
// its path, when it keeps changing.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/system/paths.h"
#include "support/faulty_disk.h"
#include "support/log_blocks.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using test_support::block_of;
using test_support::FaultyDisk;
using test_support::write_file;

constexpr std::string_view BERLIN = "Berlin/Export_048274_11_2023.csv";
constexpr std::string_view GROWN = "4799;U;20.11.2023;;8,0\r\n";

struct Outcome {
  std::vector<std::string> log;
  std::string berlin;  // the Berlin group's import file, empty when none
  std::string hamburg;
};

// Both passes over an export in Berlin and one in Hamburg.
Outcome convert(FaultyDisk& disk) {
  test_support::TempDir dir;
  test_support::ScopedWorkingDir cwd(dir.path());
  write_file(dir / BERLIN, "4711;U;06.11.2023;;40,0\r\n");
  write_file(dir / "Hamburg/Export_510042_11_2023.csv", "815;K;;;8,0\r\n");
  Outcome run;
  {
    test_support::LogCapture log;
    Agenda agenda;
    EXPECT_TRUE(agenda.read_files(disk.patient()));
    EXPECT_TRUE(agenda.write_files(disk.patient()));
    run.log = log.texts();
  }
  const auto output = [&](const char* name) {
    return fs::exists(dir / name) ? test_support::read_file(dir / name) : std::string();
  };
  run.berlin = output("Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
  run.hamburg = output("Fehlzeiten_Zusammenfassung_510042_11_2023.csv");
  return run;
}

TEST(ChangingExport, OneThatGrewWhileItWasReadIsReadAgainAndTakenWhole) {
  FaultyDisk disk;
  disk.grow("Export_048274_11_2023.csv", std::string(GROWN), 1);
  const Outcome run = convert(disk);
  EXPECT_EQ(run.berlin, "4711;U;06.11.2023;;40,0\r\n" + std::string(GROWN));
  EXPECT_EQ(run.hamburg, "815;K;;;8,0\r\n");
  EXPECT_EQ(
      block_of(run.log, "Export_048274_11_2023.csv"),
      (std::vector<std::string>{"Reading file Export_048274_11_2023.csv", "    Found 2 entries"}));
  EXPECT_EQ(disk.quick_patience().waited(), std::chrono::milliseconds(100));
}

TEST(ChangingExport, OneThatKeepsGrowingIsSkippedAndNamedByItsPath) {
  FaultyDisk disk;
  disk.grow("Export_048274_11_2023.csv", std::string(GROWN), FaultyDisk::ALWAYS);
  const Outcome run = convert(disk);
  EXPECT_EQ(run.berlin, "");
  EXPECT_EQ(run.hamburg, "815;K;;;8,0\r\n");
  const std::string path = system::path_to_utf8(fs::path(std::string(BERLIN)).make_preferred());
  EXPECT_EQ(block_of(run.log, "Export_048274_11_2023.csv"),
            (std::vector<std::string>{"Reading file Export_048274_11_2023.csv",
                                      "    Error while reading file " + path +
                                          ", skipping it: it is still being written"}));
  EXPECT_NE(
      std::find(run.log.begin(), run.log.end(), "Reading files finished; read a total of 2 files"),
      run.log.end());
  // The patience of a file server's hiccup, and not a moment longer.
  EXPECT_EQ(disk.quick_patience().waited(), std::chrono::milliseconds(11100));
}

}  // namespace
}  // namespace common::formats
