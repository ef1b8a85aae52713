// A backup far larger than the memory of the machine, with an input's
// ending, below the start folder beside a normal input: both tools skip it
// unread and name it with its size, write the normal group, and end as a
// run with a warning does. The backup is a sparse file, which costs no disk,
// and the tool runs with less address space than the file's size, so that a
// tool that tried to read it would run out of memory.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::contains;
using test_support::log_messages;
using test_support::outputs;
using test_support::read_file;
using test_support::run_tool;
using test_support::TempDir;
using test_support::write_file;

constexpr unsigned long long THREE_GB = 3ULL << 30;
constexpr unsigned long TWO_GB = 2UL << 30;

struct Tool {
  const char* label;
  fs::path binary;
  std::string input_name;
  std::string input;
  std::string backup_name;  // below Sicherung/
  std::string output_name;
  std::string output;
};

const std::vector<Tool> TOOLS{
    {"Agenda", test_support::AGENDA, "Export_048274_11_2023.csv",
     "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n4711;U;06.11.2023;10.11.2023;40,0\r\n",
     "Export_048274_11_2023.csv", "Fehlzeiten_Zusammenfassung_048274_11_2023.csv",
     "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n4711;U;06.11.2023;10.11.2023;40,0\r\n"},
    {"LODAS", test_support::LODAS, "Lohn_Stunden_2024_01.txt",
     "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00043\r\n"
     "[Satzbeschreibung]\r\n10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;\r\n"
     "[Bewegungsdaten]\r\n10;2001;1200;\r\n",
     "Lohn_Stunden_2024_01.txt", "Zusammenfassung_4711_00043.txt",
     "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00043\r\n"
     "[Satzbeschreibung]\r\n10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;\r\n"
     "[Bewegungsdaten]\r\n10;2001;1200;\r\n"},
};

TEST(LargeFile, ABackupLargerThanMemoryIsSkippedAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer maps terabytes of shadow memory at start-up, which no
  // address-space limit of a few gigabytes lets it do.
  GTEST_SKIP() << "a sanitizer's tools cannot start under an address-space limit";
#endif
  for (const Tool& tool : TOOLS) {
    SCOPED_TRACE(tool.label);
    TempDir dir;
    write_file(dir / tool.input_name, tool.input);
    const fs::path backup = dir / "Sicherung" / tool.backup_name;
    write_file(backup, "");
    fs::resize_file(backup, THREE_GB);

    const auto run = run_tool(tool.binary, dir.path(), {.address_space_limit = TWO_GB});

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.signal, std::nullopt);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(outputs(dir.path()),
              (std::map<std::string, std::string>{{tool.output_name, tool.output}}));
    // log.txt holds the whole run, as standard output shows it.
    const std::string log = read_file(dir / "log.txt");
    EXPECT_EQ(log, run.out);
    const auto messages = log_messages(log);
    EXPECT_TRUE(contains(messages, "    Error while reading file Sicherung/" + tool.backup_name +
                                       ", skipping it: it has 3221225472 bytes; files of more "
                                       "than 268435456 bytes (256 MiB) are not read"))
        << log;
    EXPECT_TRUE(contains(messages, "Reading files finished; read a total of 2 files")) << log;
    EXPECT_TRUE(contains(messages, "Found a total of 1 entries")) << log;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "    Wrote 1 entries");
  }
}

}  // namespace
