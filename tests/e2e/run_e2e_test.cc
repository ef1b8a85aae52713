// The run sequence of the built tool: start message, log outputs, exit status
// and error report.
#include <algorithm>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::AGENDA;
using test_support::read_file;
using test_support::run_tool;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view START = test_support::AGENDA_START;

// The tool is given two arguments and is still expected to do a normal run with exit status 0, so
// neither "--help" nor an unknown word may change what it does.
TEST(Run, StartsWithTheVersionAndWritesTheSameLinesToConsoleAndLog) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", "4711;U;;;8,0\r\n");
  const auto run = run_tool(AGENDA, dir.path(), {.arguments = {"--help", "ignored"}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, read_file(dir / "log.txt"));
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  const auto messages = test_support::log_messages(run.out);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), START);
  // "YYYY-MM-DD HH:MM:SS " before every message, and a line feed after it.
  EXPECT_TRUE(run.out.ends_with('\n'));
  std::string_view rest = run.out;
  // Each pass cuts one line off the front. If the last line had no line feed, find would give npos
  // and the line would be all that is left; std::min then keeps remove_prefix within the view,
  // since removing more than its size is undefined.
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    // The size check comes first because the indexes after it reach 19. In "2024-01-31 08:15:00 "
    // the dashes are at 4 and 7, the colons at 13 and 16, the spaces at 10 and 19.
    EXPECT_TRUE(line.size() >= 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                line[13] == ':' && line[16] == ':' && line[19] == ' ')
        << line;
  }
}

TEST(Run, ASecondRunReplacesTheLog) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", "4711;U;;;8,0\r\n");
  ASSERT_EQ(run_tool(AGENDA, dir.path()).exit_status, 0);
  const auto second = run_tool(AGENDA, dir.path());
  ASSERT_EQ(second.exit_status, 0);
  // Compared with the second run's output alone, so a log that was appended to would fail here.
  EXPECT_EQ(read_file(dir / "log.txt"), second.out);
}

TEST(Run, GoesOnWhenTheLogFileCannotBeWritten) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", "4711;U;;;8,0\r\n");
  // A folder with the log's name makes opening the file fail, with no need to change permissions.
  fs::create_directory(dir / "log.txt");
  const auto run = run_tool(AGENDA, dir.path());
  EXPECT_EQ(run.exit_status, 0);
  const auto messages = test_support::log_messages(run.out);
  EXPECT_EQ(messages.front(), START);
  EXPECT_EQ(messages.back(), "    Wrote 1 entries");
  // One notice: the file is given up, not tried again at every record.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  // Path and reason come from helpers because both differ between systems.
  EXPECT_NE(run.err.find("Failed to open log file " + test_support::log_file_path() + ": " +
                         test_support::folder_in_the_way_error()),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv"), "4711;U;;;8,0\r\n");
}

TEST(Run, ReportsAFailedPassOnStandardErrorOnly) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", "4711;U;;;8,0\r\n");
  // A folder takes the import file's name, so the writing pass cannot put its result there.
  fs::create_directory(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
  const auto run = run_tool(AGENDA, dir.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "Error: IoError occurred\n\nCaused by:\n    " +
                         test_support::folder_in_the_way_error() + "\n");
  // The log holds everything logged before the failure, and no trace of it.
  EXPECT_EQ(read_file(dir / "log.txt"), run.out);
  const auto messages = test_support::log_messages(run.out);
  // This message is logged before the replacement is tried, so it is the last one, and no "Wrote"
  // line follows.
  EXPECT_EQ(messages.back(), "    File already exists, overwriting it");
}

}  // namespace
