// What payroll clerks copy: a backup of the export folder below the start
// folder, an import file renamed to look at it, exports that cover the same
// days. A copy adds nothing and is named; records read before stay and are
// named.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::log_messages;
using test_support::outputs;
using test_support::read_file;
using test_support::run_tool;
using test_support::TempDir;
using test_support::write_file;

// A path below the start folder as the log names it.
std::string shown(std::string path) {
  std::replace(path.begin(), path.end(), '/', static_cast<char>(fs::path::preferred_separator));
  return path;
}

// The log's messages of a run of `tool` in `dir`, which must end well.
std::vector<std::string> run_in(const fs::path& tool, const fs::path& dir) {
  const auto run = run_tool(tool, dir);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return log_messages(read_file(dir / "log.txt"));
}

// The messages but those that name a file, which may come in another order.
std::vector<std::string> totals(const std::vector<std::string>& messages) {
  std::vector<std::string> kept;
  for (const auto& message : messages) {
    if (message.starts_with("Found a total") || message.starts_with("    Group") ||
        message.starts_with("    Wrote")) {
      kept.push_back(message);
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The examples of `example` with the folders and files `copied` copied
// into "Sicherung" give the same import files and counts as the examples
// alone. Each file of `exports` is named once, as the copy of its original
// or the other way round, whichever the folder listing gives first; besides
// those, `others` warnings are logged.
void expect_backup_adds_nothing(const fs::path& tool, std::string_view example,
                                const std::vector<std::string>& copied,
                                const std::vector<std::string>& exports, std::size_t others) {
  const fs::path examples = fs::path(QUENVO_EXAMPLES_DIR) / example;
  TempDir plain;
  fs::copy(examples, plain.path(), fs::copy_options::recursive);
  const auto plain_log = run_in(tool, plain.path());

  TempDir backed_up;
  fs::copy(examples, backed_up.path(), fs::copy_options::recursive);
  fs::create_directories(backed_up / "Sicherung");
  for (const auto& path : copied) {
    fs::copy(backed_up / path, backed_up / ("Sicherung/" + path), fs::copy_options::recursive);
  }
  const auto log = run_in(tool, backed_up.path());

  EXPECT_EQ(outputs(backed_up.path()), outputs(plain.path()));
  EXPECT_EQ(totals(log), totals(plain_log));
  for (const auto& path : exports) {
    const std::string original = shown(path);
    const std::string copy = shown("Sicherung/" + path);
    const auto named = [&](const std::string& skipped, const std::string& kept) {
      return std::count(
          log.begin(), log.end(),
          "    Error while reading file " + skipped + ", skipping it: same content as " + kept);
    };
    EXPECT_EQ(named(copy, original) + named(original, copy), 1) << path;
  }
  const auto warnings = std::count_if(log.begin(), log.end(), [](const std::string& message) {
    return message.starts_with("    Error");
  });
  EXPECT_EQ(static_cast<std::size_t>(warnings), exports.size() + others);
}

TEST(Copies, ABackupOfTheAgendaExportsBelowTheStartFolderAddsNothing) {
  expect_backup_adds_nothing(
      test_support::AGENDA, "agenda", {"Berlin", "Hamburg"},
      {"Berlin/Export_048274_11_2023.csv", "Berlin/Export_048274_12_2023.csv",
       "Berlin/2023-KW45/Export_048274_11_2023.csv", "Hamburg/Export_510042_11_2023.csv"},
      // Mitarbeiterliste.csv, in both folders, has no period.
      2);
}

TEST(Copies, ABackupOfTheLodasFilesBelowTheStartFolderAddsNothing) {
  // The whole folder is backed up: the first of a file and its copy in the
  // walk is kept, so a partial backup listed before some of the originals
  // would keep the same records in another order.
  const std::vector<std::string> files = {"Filiale_Nord_2024_01.txt", "Lohn_Stunden_2024_01.txt",
                                          "Lohn_Zuschlaege_2024_01.txt",
                                          "Nachtraege/Lohn_Nachtrag_2024_01.txt"};
  expect_backup_adds_nothing(test_support::LODAS, "lodas",
                             {"Filiale_Nord_2024_01.txt", "Lohn_Stunden_2024_01.txt",
                              "Lohn_Zuschlaege_2024_01.txt", "Nachtraege"},
                             files, 0);
}

// The files named after "Reading file ", in the order read.
std::vector<std::string> files_read(const std::vector<std::string>& log) {
  std::vector<std::string> names;
  for (const auto& message : log) {
    if (message.starts_with("Reading file ")) names.push_back(message.substr(13));
  }
  return names;
}

// The messages that follow the "Reading file" line of the `index`-th file.
std::vector<std::string> block_of(const std::vector<std::string>& log, std::size_t index) {
  std::vector<std::string> block;
  std::size_t seen = 0;
  for (const auto& message : log) {
    if (message.starts_with("Reading file") || message.starts_with("Reading files finished")) {
      ++seen;
      continue;
    }
    if (seen == index + 1) block.push_back(message);
  }
  return block;
}

// The entries that the warnings of `log` name as read before, in all.
std::size_t repeated_entries(const std::vector<std::string>& log) {
  std::size_t repeats = 0;
  for (std::size_t file = 0; file < files_read(log).size(); ++file) {
    for (const auto& message : block_of(log, file)) {
      if (!message.contains(" were already read from ")) continue;
      EXPECT_NE(file, 0u) << message;  // the first file read repeats nothing
      repeats += static_cast<std::size_t>(std::stoul(message.substr(4)));
    }
  }
  return repeats;
}

TEST(Copies, AnImportFileRenamedToAnExportNameIsReadAndNamed) {
  TempDir dir;
  write_file(dir / "Berlin/Export_048274_11_2023.csv",
             "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n"
             "4711;U;06.11.2023;10.11.2023;40,0\r\n4712;K;08.11.2023;08.11.2023;8,0\r\n"
             " Summe: 2\r\n");
  write_file(dir / "Berlin/2023-KW45/Export_048274_11_2023.csv",
             "4714;SU;13.11.2023;13.11.2023;7,5\r\n4711;K;20.11.2023;21.11.2023;16,0\r\n");
  run_in(test_support::AGENDA, dir.path());
  const std::string imported = read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
  // The clerk renames last run's import file to look at it.
  fs::rename(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv",
             dir / "Fehlzeiten_048274_11_2023.csv");

  const auto log = run_in(test_support::AGENDA, dir.path());

  // Its lines are read again, and named, whatever the order of the three
  // files: each of the four lines once, in the second file read with it.
  const std::string doubled = read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
  // (It has a title line when the export with one was read first.)
  EXPECT_EQ(std::count(doubled.begin(), doubled.end(), '\n'),
            std::count(imported.begin(), imported.end(), '\n') + 4);
  EXPECT_EQ(files_read(log).size(), 3u);
  EXPECT_EQ(repeated_entries(log), 4u);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& message) {
    return message.ends_with(" were already read from Fehlzeiten_048274_11_2023.csv") ||
           message.starts_with(
               "    4 entries of Fehlzeiten_048274_11_2023.csv were already read from ");
  }));
}

TEST(Copies, ExportsThatCoverTheSameDaysKeepEveryLineAndNameWhereItWasRead) {
  TempDir dir;
  // Two exports of the first half of November, one of all of it; a line of
  // overtime without a date stands twice in the last, for two entries.
  write_file(dir / "KW45/Export_048274_11_2023.csv",
             "4711;U;06.11.2023;10.11.2023;40,0\r\n4712;K;08.11.2023;08.11.2023;8,0\r\n");
  write_file(dir / "KW46/Export_048274_11_2023.csv",
             "4712;K;08.11.2023;08.11.2023;8,0\r\n4714;SU;13.11.2023;13.11.2023;7,5\r\n");
  write_file(dir / "November/Export_048274_11_2023.csv",
             "4711;U;06.11.2023;10.11.2023;40,0\r\n4714;SU;13.11.2023;13.11.2023;7,5\r\n"
             "4713;Überstd;;;2,5\r\n4713;Überstd;;;2,5\r\n");

  const auto log = run_in(test_support::AGENDA, dir.path());

  // Every line stays: 2 + 2 + 4.
  const std::string output = read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 8);
  EXPECT_TRUE(test_support::contains(log, "Found a total of 8 entries"));
  // Each of the three lines that two exports share is named once, by the
  // export read second, whatever the order; the line that stands twice in
  // November alone is no repeat.
  EXPECT_EQ(repeated_entries(log), 3u);
}

// Two weeks without absences give equal exports that add nothing: no copy
// to warn about.
TEST(Copies, EqualExportsWithoutEntriesAreNoCopies) {
  TempDir dir;
  write_file(dir / "KW45/Export_048274_11_2023.csv", "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n");
  write_file(dir / "KW46/Export_048274_11_2023.csv", "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n");

  const auto log = run_in(test_support::AGENDA, dir.path());

  EXPECT_EQ(std::count(log.begin(), log.end(), "    Found 0 entries"), 2);
  EXPECT_EQ(read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv"),
            "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n");
}

TEST(Copies, LodasRecordsReadBeforeFromAnotherFileAreNamed) {
  TempDir dir;
  const std::string head =
      "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n\r\n"
      "[Satzbeschreibung]\r\n"
      "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;bs_wert_butab#"
      "bwd;"
      "\r\n\r\n[Bewegungsdaten]\r\n";
  write_file(dir / "Januar.txt",
             head + "1;01.01.2024;1001;1200;12,50;\r\n1;01.01.2024;1002;1200;8,00;\r\n");
  write_file(
      dir / "Nachtrag/Januar_korrigiert.txt",
      head + "* Korrektur\r\n1;01.01.2024;1002;1200;8,00;\r\n1;01.01.2024;1003;1200;4,00;\r\n");

  const auto log = run_in(test_support::LODAS, dir.path());

  const auto order = files_read(log);
  ASSERT_EQ(order.size(), 2u);
  const std::string corrected = shown("Nachtrag/Januar_korrigiert.txt");
  const bool januar_first = order[0] == "Januar.txt";
  const auto block = block_of(log, 1);
  ASSERT_EQ(block.size(), 2u);
  EXPECT_EQ(block[1], januar_first
                          ? "    1 entries of " + corrected + " were already read from Januar.txt"
                          : "    1 entries of Januar.txt were already read from " + corrected);
  // The record stays, twice.
  const std::string merged = read_file(dir / "Zusammenfassung_4711_00042.txt");
  const std::string record = "1;01.01.2024;1002;1200;8,00;";
  const auto first_at = merged.find(record);
  ASSERT_NE(first_at, std::string::npos);
  EXPECT_NE(merged.find(record, first_at + 1), std::string::npos);
}

}  // namespace

// Lines whose hashes agree in part, as a set of 32-bit keys took them: they
// are different lines, and neither is named as read before.
TEST(Copies, LinesWhoseHashesAgreeInPartAreNoRepeats) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"121884;U;06.11.2023;10.11.2023;8,0", "140917;U;06.11.2023;10.11.2023;8,0"},
      {"143466;U;;;8,0", "189701;U;;;8,0"},
  };
  for (const auto& [one, other] : pairs) {
    SCOPED_TRACE(one);
    TempDir dir;
    write_file(dir / "a/Export_048274_11_2023.csv",
               "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n" + one + "\r\n");
    write_file(dir / "b/Export_048274_11_2023.csv",
               "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n" + other + "\r\n");

    const auto log = run_in(test_support::AGENDA, dir.path());

    EXPECT_EQ(repeated_entries(log), 0u);
    EXPECT_EQ(read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv").size(),
              std::string("Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n").size() + one.size() +
                  other.size() + 4);
  }
}

// A copy is told whichever files before it share a part of its digest: of
// the three folders, the two equal exports give one line, named as a copy,
// whatever the other export holds and whichever order the folders come in.
TEST(Copies, ACopyIsToldWhateverFilesBeforeItShareAPartOfItsDigest) {
  struct Case {
    std::string other;   // Berlin's line
    std::string copied;  // Hamburg's and Sicherung's
    bool title;
  };
  const std::vector<Case> cases = {
      {"103448;K;01.11.2023;02.11.2023;8,0", "219642;K;01.11.2023;02.11.2023;8,0", true},
      {"103449;K;01.11.2023;02.11.2023;8,0", "219642;K;01.11.2023;02.11.2023;8,0", true},
      {"143466;U;;;8,0", "189701;U;;;8,0", false},
      {"189701;U;;;8,0", "143466;U;;;8,0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    TempDir dir;
    const std::string title = c.title ? "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n" : "";
    write_file(dir / "Berlin/Export_048274_11_2023.csv", title + c.other + "\r\n");
    write_file(dir / "Hamburg/Export_048274_11_2023.csv", title + c.copied + "\r\n");
    write_file(dir / "Sicherung/Export_048274_11_2023.csv", title + c.copied + "\r\n");

    const auto log = run_in(test_support::AGENDA, dir.path());

    const std::string output = read_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv");
    EXPECT_EQ(output.find(c.copied), output.rfind(c.copied)) << output;
    EXPECT_TRUE(test_support::contains(log, "    Wrote 2 entries"));
    const auto copies = std::count_if(log.begin(), log.end(), [](const std::string& message) {
      return message.ends_with(".csv") && message.contains(", skipping it: same content as ");
    });
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(repeated_entries(log), 0u);
  }
}

// Two exports of 100,000 different lines each: none is named as read before.
TEST(Copies, ManyDifferentLinesAreNeverNamedAsReadBefore) {
  TempDir dir;
  for (const int half : {0, 1}) {
    std::string lines;
    for (int line = 0; line < 100'000; ++line) {
      lines += std::to_string(half * 100'000 + line) + ";U;06.11.2023;10.11.2023;8,0\r\n";
    }
    write_file(dir / (half == 0 ? "KW45" : "KW46") / "Export_048274_11_2023.csv", lines);
  }

  const auto log = run_in(test_support::AGENDA, dir.path());

  EXPECT_EQ(repeated_entries(log), 0u);
  EXPECT_TRUE(test_support::contains(log, "    Wrote 200000 entries"));
}
