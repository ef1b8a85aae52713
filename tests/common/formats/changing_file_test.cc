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
#include "support/memory_disk.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using test_support::block_of;
using test_support::FaultyDisk;

constexpr std::string_view BERLIN = "Berlin/Export_048274_11_2023.csv";
constexpr std::string_view GROWN = "4799;U;20.11.2023;;8,0\r\n";

struct Outcome {
  std::vector<std::string> log;
  std::string berlin;  // the Berlin group's import file, empty when none
  std::string hamburg;
};

// The files of a run, in memory, behind the disk that makes one grow.
struct Disks {
  test_support::MemoryDisk files;
  FaultyDisk faulty{files};
};

// Both passes over an export in Berlin and one in Hamburg.
Outcome convert(Disks& disks) {
  disks.files.files[test_support::MemoryDisk::at(BERLIN)] = "4711;U;06.11.2023;;40,0\r\n";
  disks.files.files["/Hamburg/Export_510042_11_2023.csv"] = "815;K;;;8,0\r\n";
  FaultyDisk& disk = disks.faulty;
  Outcome run;
  {
    test_support::LogCapture log;
    Agenda agenda;
    EXPECT_TRUE(agenda.read_files(disk.patient()));
    EXPECT_TRUE(agenda.write_files(disk.patient()));
    run.log = log.texts();
  }
  const auto output = [&](const char* name) {
    const auto file = disks.files.files.find(fs::path("/") / name);
    return file == disks.files.files.end() ? std::string() : file->second;
  };
  run.berlin = output("Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
  run.hamburg = output("Fehlzeiten_Zusammenfassung_510042_11_2023.csv");
  return run;
}

TEST(ChangingExport, OneThatGrewWhileItWasReadIsReadAgainAndTakenWhole) {
  Disks disks;
  FaultyDisk& disk = disks.faulty;
  disk.grow("Export_048274_11_2023.csv", std::string(GROWN), 1);
  const Outcome run = convert(disks);
  EXPECT_EQ(run.berlin, "4711;U;06.11.2023;;40,0\r\n" + std::string(GROWN));
  EXPECT_EQ(run.hamburg, "815;K;;;8,0\r\n");
  EXPECT_EQ(
      block_of(run.log, "Export_048274_11_2023.csv"),
      (std::vector<std::string>{"Reading file Export_048274_11_2023.csv", "    Found 2 entries"}));
  // Read again after a short pause, not after the whole patience.
  EXPECT_GT(disk.quick_patience().waited(), std::chrono::milliseconds(0));
  EXPECT_LT(disk.quick_patience().waited(), std::chrono::seconds(1));
}

TEST(ChangingExport, OneThatKeepsGrowingIsSkippedAndNamedByItsPath) {
  Disks disks;
  FaultyDisk& disk = disks.faulty;
  disk.grow("Export_048274_11_2023.csv", std::string(GROWN), FaultyDisk::ALWAYS);
  const Outcome run = convert(disks);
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
  // At least the 10 seconds of patience a file server's hiccup gets, and
  // not much longer.
  EXPECT_GE(disk.quick_patience().waited(), std::chrono::seconds(10));
  EXPECT_LE(disk.quick_patience().waited(), std::chrono::seconds(12));
}

}  // namespace
}  // namespace common::formats
