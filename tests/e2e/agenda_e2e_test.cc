// The Agenda conversion on folders of exports, byte for byte.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using test_support::AGENDA;
using test_support::contains;
using test_support::outputs;
using test_support::read_file;
using test_support::run_tool;
using test_support::TempDir;
using test_support::write_file;

TEST(AgendaConversion, GroupsNestedExportsByClientAndPeriod) {
  TempDir dir;
  write_file(dir / "Berlin/Export_048274_11_2023.csv",
             "\xEF\xBB\xBFPersonalnummer;Fehlzeit;Von;Bis;Stunden\r\n"
             "4711;Überstd;01.11.2023;01.11.2023;1,5\r\n"
             "Summe: 1\r\n");
  write_file(dir / "Berlin/2023-KW45/Lauf_1/Export_048274_11_2023.csv",
             "4712;K;06.11.2023;07.11.2023;16,0\n4713;U;;;8,0;Antrag genehmigt\n");
  write_file(dir / "Köln/Export_510042_12_2023.csv", "815;Krank;;;8,0");
  // In a folder of its own: Windows names differ in more than case.
  write_file(dir / "Köln/alt/Export_510042_12_2023.CSV", "816;U;;;8,0\r\n");
  write_file(dir / "Köln/Export_510042_13_2023.csv", "817;U;;;8,0\r\n");
  write_file(dir / "Fehlzeiten_Zusammenfassung_048274_10_2023.csv", "from an earlier run\r\n");

  const auto run = run_tool(AGENDA, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
#ifdef _WIN32
  // Windows lists a folder sorted: the subfolder 2023-KW45 before the export
  // beside it, whose title line then comes too late to be the group's.
  const std::string group_048274_11 =
      "4712;K;06.11.2023;07.11.2023;16,0\r\n"
      "4713;U;;;8,0;Antrag genehmigt\r\n"
      "4711;Überstd;01.11.2023;01.11.2023;1,5\r\n";
#else
  const std::string group_048274_11 =
      "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n"
      "4711;Überstd;01.11.2023;01.11.2023;1,5\r\n"
      "4712;K;06.11.2023;07.11.2023;16,0\r\n"
      "4713;U;;;8,0;Antrag genehmigt\r\n";
#endif
  EXPECT_EQ(outputs(dir.path()),
            (std::map<std::string, std::string>{
                {"Fehlzeiten_Zusammenfassung_048274_10_2023.csv", "from an earlier run\r\n"},
                {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv", group_048274_11},
                {"Fehlzeiten_Zusammenfassung_510042_12_2023.csv", "815;Krank;;;8,0\r\n"},
            }));
  const auto messages = test_support::log_messages(read_file(dir / "log.txt"));
  const auto has = [&](std::string_view text) { return contains(messages, text); };
  EXPECT_TRUE(has("Reading files finished; read a total of 4 files"));
  EXPECT_TRUE(has("    Error while reading file, skipping it: Abrechnungszeitraum not found"));
  EXPECT_TRUE(has("Found a total of 4 entries"));
  EXPECT_TRUE(has("Found a total of 2 groups"));
  EXPECT_TRUE(
      has("    Group Mandantennummer: 510042; Abrechnungszeitraum: 12_2023: found a "
          "total of 1 entries"));
}

// An export whose absences are slightly off: they are left out as before,
// the last line of title shape is the title as before, and the log names
// both in warnings; every entry found is written.
TEST(AgendaConversion, NamesTheAbsencesItLeavesOutAndTheTitleLineThatStands) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv",
             "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n"
             "4711;U;06.11.2023;10.11.2023;40,0\r\n"
             "4714;Urlaub halbtags;;;4,0\r\n"
             "4715;U;;; 8,0\r\n"
             "4716;U;06/11/2023;;8,0\r\n"
             " 4717;U;;;8,0\r\n"
             "4718;K;01.11.2023;02.11.2023;16,0\r\n"
             "Summe;;;;80,0\r\n"
             "\r\n"
             "Summe;Urlaub;gesamt;Stunden;16\r\n");
  const auto run = run_tool(AGENDA, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(outputs(dir.path()), (std::map<std::string, std::string>{
                                     {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv",
                                      "Summe;Urlaub;gesamt;Stunden;16\r\n"
                                      "4711;U;06.11.2023;10.11.2023;40,0\r\n"
                                      "4718;K;01.11.2023;02.11.2023;16,0\r\n"},
                                 }));
  const auto messages = test_support::log_messages(read_file(dir / "log.txt"));
  const std::vector<std::string> expected{
      std::string(test_support::AGENDA_START),
      "#### Reading files:",
      "Reading file Export_048274_11_2023.csv",
      "    Found 2 entries",
      "    Left out 4 lines of Export_048274_11_2023.csv that begin like an entry but do not have "
      "its shape: line 3 \"4714;Urlaub halbtags;;;4,0\", line 4 \"4715;U;;; 8,0\", line 5 "
      "\"4716;U;06/11/2023;;8,0\" and 1 more",
      "    Took line 10 of Export_048274_11_2023.csv as the title line in place of line 1: "
      "\"Summe;Urlaub;gesamt;Stunden;16\"",
      "Reading files finished; read a total of 1 files",
      "#### Statistics:",
      "Found a total of 2 entries",
      "Found a total of 1 groups",
      "    Group Mandantennummer: 048274; Abrechnungszeitraum: 11_2023: found a total of 2 entries",
      "#### Writing files:",
      "Writing to file Fehlzeiten_Zusammenfassung_048274_11_2023.csv",
      "    Wrote 2 entries",
  };
  EXPECT_EQ(messages, expected);
}

TEST(AgendaConversion, ASecondRunWritesTheSameFilesAgain) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", "4711;U;;;8,0\r\n");
  ASSERT_EQ(run_tool(AGENDA, dir.path()).exit_status, 0);
  const auto first = outputs(dir.path());
  const auto second = run_tool(AGENDA, dir.path());
  ASSERT_EQ(second.exit_status, 0);
  EXPECT_EQ(outputs(dir.path()), first);
  EXPECT_TRUE(
      contains(test_support::log_messages(second.out), "    File already exists, overwriting it"));
}

TEST(AgendaConversion, SkipsFilesThatAreNotUtf8AndSaysWhyTwice) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv",
             "4711;\xDC"
             "berstd;;;1,5\r\n");
  const auto run = run_tool(AGENDA, dir.path());
  ASSERT_EQ(run.exit_status, 0);
  const std::string warning =
      "    Error while reading file, skipping it: Error { kind: InvalidData, message: \"stream "
      "did not contain valid UTF-8\" }";
  const auto messages = test_support::log_messages(run.out);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 2);
  EXPECT_EQ(messages.back(), "    No files written, no entries found");
  EXPECT_TRUE(outputs(dir.path()).empty());
}

// Two runs at once in one folder (a double-click done twice): each writes
// temporary files of its own, so both succeed and every import file is
// complete, whichever run puts it in place last.
TEST(AgendaConversion, TwoRunsAtOnceInOneFolderBothWriteCompleteFiles) {
  TempDir dir;
  std::map<std::string, std::string> expected;
  for (const std::string client : {"048274", "048275"}) {
    std::string lines;
    for (int i = 0; i < 600000; ++i) lines += std::to_string(i) + ";U;01.11.2023;;8,0\r\n";
    write_file(dir / ("Export_" + client + "_11_2023.csv"), lines);
    expected["Fehlzeiten_Zusammenfassung_" + client + "_11_2023.csv"] = lines;
  }
  test_support::ToolRun first, second;
  std::thread other([&] { second = run_tool(AGENDA, dir.path()); });
  first = run_tool(AGENDA, dir.path());
  other.join();
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(second.exit_status, 0) << second.err;
  const auto written = outputs(dir.path());
  EXPECT_EQ(written.size(), expected.size());
  for (const auto& [name, content] : expected) {
    EXPECT_TRUE(written.contains(name) && written.at(name) == content) << name;
  }
}

}  // namespace
