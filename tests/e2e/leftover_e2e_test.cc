// A run removes the temporary files that an earlier run of the same tool
// left beside its import files when it was ended without a chance to clean
// up, and names each in its log; it leaves every other file, and those a
// running process may still be writing.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/process.h"
#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunningTool;
using test_support::TempDir;
using test_support::write_file;

constexpr auto PATIENCE = std::chrono::seconds(60);

struct Tool {
  const char* name;
  fs::path binary;
  std::string input_name;
  std::string input;
  std::string import_file;  // what the input gives
  std::string other_tools;  // an import file of the other tool
};

class LeftoverTemporaries : public ::testing::TestWithParam<Tool> {};

TEST_P(LeftoverTemporaries, AreRemovedByTheNextRunAndNamedInItsLog) {
  const Tool& tool = GetParam();
  TempDir dir;
  write_file(dir / tool.input_name, tool.input);
  // A run that has ended: no process runs under its id. (On Windows the id
  // stays taken while the test holds the process's handle, so the next run
  // cannot get it.)
  RunningTool ended(tool.binary, dir.path());
  ASSERT_EQ(ended.wait(PATIENCE).exit_status, 0);
  const std::string written = test_support::read_file(dir / tool.import_file);
  const std::string dead = "." + std::to_string(ended.pid()) + ".tmp";
  const std::string live = "." + std::to_string(common::system::process_id()) + ".tmp";

  const std::string leftover = tool.import_file + dead;
  const std::vector<std::string> kept{
      tool.import_file + live,  // a running process may still be writing it
      tool.other_tools + dead,  // the other tool's
      "Notizen.csv" + dead,     // nobody's import file
  };
  write_file(dir / leftover, "halb");
  for (const auto& name : kept) write_file(dir / name, "halb");

  RunningTool next(tool.binary, dir.path());
  const auto run = next.wait(PATIENCE);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(test_support::read_file(dir / tool.import_file), written);
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  const auto messages = test_support::log_messages(run.out);
  const std::string line =
      "    Removed temporary file " + leftover + ", left by an earlier run that was stopped";
  if (next.pid() == ended.pid()) {
    // The id passed to the next run itself, which then runs under it: the
    // file waits for a later run.
    EXPECT_TRUE(fs::exists(dir / leftover));
    EXPECT_FALSE(test_support::contains(messages, line));
    return;
  }
  EXPECT_FALSE(fs::exists(dir / leftover));
  // Right after the banner of the writing pass, and once.
  const auto banner = std::find(messages.begin(), messages.end(), "#### Writing files:");
  ASSERT_GT(messages.end() - banner, 1);
  EXPECT_EQ(*(banner + 1), line);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LeftoverTemporaries,
    ::testing::Values(
        Tool{"Agenda", test_support::AGENDA, "Export_048274_11_2023.csv", "4711;U;;;8,0\r\n",
             "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", "Zusammenfassung_29098_10117.csv"},
        Tool{"Lodas", test_support::LODAS, "Lohn.txt",
             "[Allgemein]\r\nBeraterNr=29098\r\nMandantenNr=10117\r\n\r\n[Satzbeschreibung]\r\n"
             "10;u_lod_bwd_buchung_standard;pnr#bwd;bs_wert_butab#bwd;\r\n\r\n"
             "[Bewegungsdaten]\r\n10;2001;120,00;\r\n",
             "Zusammenfassung_29098_10117.txt", "Fehlzeiten_Zusammenfassung_048274_11_2023.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
