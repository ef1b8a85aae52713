// quenvo_converter_lodas run as a program in a folder of LODAS files.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text/utf8.h"
#include "support/e2e.h"
#include "support/lodas_layouts.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::log_messages;
using test_support::read_file;
using test_support::run_tool;
using test_support::TempDir;
using test_support::write_file;

const fs::path TOOL = test_support::LODAS;

// LODAS files as DATEV exports them: Windows-1252, CR LF.
const std::string JANUAR =
    "[Allgemein]\r\n"
    "Ziel=LODAS\r\n"
    "Version_SST=1.0\r\n"
    "BeraterNr=4711\r\n"
    "MandantenNr=00042\r\n"
    "Kommentarzeichen=*\r\n"
    "\r\n"
    "[Satzbeschreibung]\r\n"
    "*Betr\xE4ge je Lohnart\r\n"
    "20;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
    "*Stunden je Lohnart\r\n"
    "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_nr#bwd;bs_wert_butab#bwd;\r\n"
    "\r\n"
    "[Bewegungsdaten]\r\n"
    "*\xDC"
    "berstunden f\xFCr Januar\r\n"
    "10;1001;1200;1;12,50;\r\n"
    "20;1002;2000;150,00;";  // the last record has no line ending

// Shares consultant and client with JANUAR, so the two merge. Record 10 has the same description
// line as there but another comment above it, and 10 stands before 9, so the merged file shows
// both whose comment is taken and that descriptions are sorted.
const std::string FEBRUAR =
    "[Allgemein]\r\n"
    "Ziel=LODAS\r\n"
    "BeraterNr=4711\r\n"
    "MandantenNr=00042\r\n"
    "Kommentarzeichen=*\r\n"
    "[Satzbeschreibung]\r\n"
    "*Stunden je Lohnart (andere Fassung)\r\n"
    "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_nr#bwd;bs_wert_butab#bwd;\r\n"
    "*Zuschl\xE4ge\r\n"
    "9;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
    "[Bewegungsdaten]\r\n"
    "9;1003;3100;25,00;\r\n"
    "10;1003;1200;1;4,00;\r\n";

// Same consultant but another client, so it forms a group of its own. The comment after the
// description of record 10 has no description below it, and MERGED_00043 expects it to be dropped.
const std::string MANDANT_00043 =
    "[Allgemein]\r\n"
    "Ziel=LODAS\r\n"
    "BeraterNr=4711\r\n"
    "MandantenNr=00043\r\n"
    "[Zus\xE4tze]\r\n"  // not UTF-8, so no section header
    "Bemerkung=M\xE4rz\r\n"
    "[Satzbeschreibung]\r\n"
    "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
    "*Kommentar ohne Satz\r\n"
    "[Bewegungsdaten]\r\n"
    "10;2001;1200;8,00;\r\n";

// Has no consultant number, so the tool logs an error and skips it, yet it still counts among the
// files read.
const std::string NOTIZEN = "Notizen f\xFCr die Lohnabrechnung\r\n";

// The merged file of client 00042, whichever of its two files came first.
std::string merged_00042(bool januar_first) {
  // The whole section comes from the file read first, down to its blank lines: Januar's version
  // has Version_SST and a blank line at its end, Februar's has neither.
  const std::string allgemein =
      januar_first ? "Ziel=LODAS\r\nVersion_SST=1.0\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n"
                     "Kommentarzeichen=*\r\n\r\n"
                   : "Ziel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\nKommentarzeichen=*\r\n";
  // Both files describe record 10 alike; the comment comes from the first.
  const std::string description_10 =
      std::string(januar_first ? "*Stunden je Lohnart\r\n"
                               : "*Stunden je Lohnart (andere Fassung)\r\n") +
      "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_nr#bwd;bs_wert_butab#bwd;\r\n";
  // The comment line belongs to the data section and moves with the records. The last record gains
  // the CR LF that JANUAR lacks; without it, a Februar record that follows would run on in the
  // same line. The literal is split after \xDC because "b" and "e" are hex digits and would be
  // taken into the escape.
  const std::string januar_records =
      "*\xDC"
      "berstunden f\xFCr Januar\r\n10;1001;1200;1;12,50;\r\n20;1002;2000;150,00;\r\n";
  // The records keep the order they have in the file; the result below joins them to Januar's
  // without sorting.
  const std::string februar_records = "9;1003;3100;25,00;\r\n10;1003;1200;1;4,00;\r\n";
  // Descriptions are ordered by id as a number: 9, 10, 20, where an order by text would put 9
  // last. Records are not sorted: with Januar first their ids run 10, 20, 9, 10.
  return "[Allgemein]\r\n" + allgemein +
         "[Satzbeschreibung]\r\n"
         "*Zuschl\xE4ge\r\n"
         "9;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n" +
         description_10 +
         "*Betr\xE4ge je Lohnart\r\n"
         "20;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
         "[Bewegungsdaten]\r\n" +
         (januar_first ? januar_records + februar_records : februar_records + januar_records);
}

// Equal to MANDANT_00043 except for the comment that describes nothing. The line with the byte E4
// stays in the body of "Allgemein", together with the line below it.
const std::string MERGED_00043 =
    "[Allgemein]\r\n"
    "Ziel=LODAS\r\n"
    "BeraterNr=4711\r\n"
    "MandantenNr=00043\r\n"
    "[Zus\xE4tze]\r\n"
    "Bemerkung=M\xE4rz\r\n"
    "[Satzbeschreibung]\r\n"
    "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
    "[Bewegungsdaten]\r\n"
    "10;2001;1200;8,00;\r\n";

// The names after "Reading file ", in the order the tool read them.
std::vector<std::string> files_read(const std::vector<std::string>& messages) {
  std::vector<std::string> names;
  for (const auto& message : messages) {
    // "Reading file " is 13 characters long. The blank at its end keeps out "Reading files
    // finished; ...", which would otherwise give a false name.
    if (message.starts_with("Reading file ")) names.push_back(message.substr(13));
  }
  return names;
}

// Runs the tool once over two files of one client, one of another and one that is no LODAS file,
// then rebuilds the full expected log and merged files from the reading order found in the log.
TEST(LodasTool, MergesEachConsultantAndClientIntoOneFile) {
  TempDir dir;
  write_file(dir / "Januar.txt", JANUAR);
  // In a subfolder, to show that the tool reads those too. The log gives the bare file name, and
  // the merged file still goes to the top folder.
  write_file(dir / "Lohnarten/Februar.txt", FEBRUAR);
  write_file(dir / "Mandant_00043.txt", MANDANT_00043);
  write_file(dir / "notizen.csv", NOTIZEN);
  // Left as if by an earlier run: it must not be read as an input, and the log has to say that it
  // is overwritten.
  write_file(dir / "Zusammenfassung_4711_00043.txt", "alt\r\n");

  const auto run = run_tool(TOOL, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // The log file and the standard output have to carry the same messages, so the checks below need
  // to look at one of them only.
  const auto messages = log_messages(read_file(dir / "log.txt"));
  EXPECT_EQ(log_messages(run.out), messages);

  // Folders list their entries in no fixed order: the expected log follows
  // the order the tool reports, and that order has to be a complete one.
  const auto order = files_read(messages);
  // A sorted copy is compared, as the order itself may vary. The check has to stop the test on
  // failure: parse_message.at() below throws for an unknown name, and position() gives a
  // meaningless index for a missing one.
  auto sorted = order;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, (std::vector<std::string>{"Februar.txt", "Januar.txt", "Mandant_00043.txt",
                                              "notizen.csv"}));
  // A comment line in the data section counts as an entry: Januar has two records and one comment,
  // hence 3.
  const std::map<std::string, std::string> parse_message{
      {"Januar.txt", "    Found 3 entries"},
      {"Februar.txt", "    Found 2 entries"},
      {"Mandant_00043.txt", "    Found 1 entries"},
      {"notizen.csv", "    Error while reading file, skipping it: Beraternummer not found"},
  };
  std::vector<std::string> expected{std::string(test_support::LODAS_START), "#### Reading files:"};
  for (const auto& name : order) {
    expected.push_back("Reading file " + name);
    expected.push_back(parse_message.at(name));
  }
  // Index of a file in the reading order, 0 for the first.
  const auto position = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  const bool januar_first = position("Januar.txt") < position("Februar.txt");
  // A group takes its place from whichever of its files was read first. In the order Februar,
  // Mandant_00043, Januar the group 00042 has the smaller of 2 and 0, which is below 1, so it
  // comes first.
  const bool group_00042_first =
      std::min(position("Januar.txt"), position("Februar.txt")) < position("Mandant_00043.txt");
  // 5 is the sum of Januar's 3 entries and Februar's 2.
  const std::vector<std::string> group_00042_statistics{
      "    Group Beraternummer: 4711; Mandantennummer: 00042: found a total of 5 entries"};
  const std::vector<std::string> group_00043_statistics{
      "    Group Beraternummer: 4711; Mandantennummer: 00043: found a total of 1 entries"};
  const std::vector<std::string> group_00042_writing{
      "Writing to file Zusammenfassung_4711_00042.txt", "    Wrote 5 entries"};
  // Differs from the other group by the overwriting message, since only this import file was there
  // before the run.
  const std::vector<std::string> group_00043_writing{
      "Writing to file Zusammenfassung_4711_00043.txt", "    File already exists, overwriting it",
      "    Wrote 1 entries"};
  // Adds the lines of two groups in the given order. Statistics and writing both go through it, as
  // both list the groups in the order they were met.
  const auto append = [&](const std::vector<std::string>& first,
                          const std::vector<std::string>& second) {
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
  };
  // The 4 files include the skipped notizen.csv; the 6 entries are 3 + 2 + 1 from the other three.
  expected.insert(expected.end(),
                  {"Reading files finished; read a total of 4 files",
                   "#### Statistics:", "Found a total of 6 entries", "Found a total of 2 groups"});
  if (group_00042_first) {
    append(group_00042_statistics, group_00043_statistics);
  } else {
    append(group_00043_statistics, group_00042_statistics);
  }
  expected.push_back("#### Writing files:");
  if (group_00042_first) {
    append(group_00042_writing, group_00043_writing);
  } else {
    append(group_00043_writing, group_00042_writing);
  }
  // The whole log is compared, so an additional, missing or misplaced message fails the test too.
  EXPECT_EQ(messages, expected);

  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00042.txt"), merged_00042(januar_first));
  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00043.txt"), MERGED_00043);
  EXPECT_EQ(read_file(dir / "Januar.txt"), JANUAR);  // inputs stay as they were

  // The complete listing shows that nothing else remains in the folder, such as a temporary file.
  // In byte order capitals come before small letters, so "log.txt" follows the "Zusammenfassung"
  // files.
  std::vector<std::string> top_level;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    top_level.push_back(entry.path().filename().string());
  }
  std::sort(top_level.begin(), top_level.end());
  EXPECT_EQ(top_level,
            (std::vector<std::string>{"Januar.txt", "Lohnarten", "Mandant_00043.txt",
                                      "Zusammenfassung_4711_00042.txt",
                                      "Zusammenfassung_4711_00043.txt", "log.txt", "notizen.csv"}));
}

// A LODAS file of consultant 4711 and client 00042, as a table row gives it.
struct LodasFile {
  // Also appears in the log when a later file's description differs from this one's.
  std::string name;
  // Whole lines without their line ending; the id is the text before the first semicolon.
  std::vector<std::string> descriptions;
  // Lines in the same form: the id in front names the description by which the record is read.
  std::vector<std::string> records;

  // The "Allgemein" section is fixed, so the files of a case all fall into one group and can clash
  // with each other.
  std::string content() const {
    std::string content =
        "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n[Satzbeschreibung]"
        "\r\n";
    for (const auto& line : descriptions) content += line + "\r\n";
    content += "[Bewegungsdaten]\r\n";
    for (const auto& line : records) content += line + "\r\n";
    return content;
  }
  // The id is compared as text, blanks included, so "10" does not find " 10". The pointer leads
  // into `descriptions` and is valid as long as that vector is unchanged; it is null when the file
  // does not describe the id.
  const std::string* description_of(std::string_view id) const {
    for (const auto& line : descriptions) {
      if (line.substr(0, line.find(';')) == id) return &line;
    }
    return nullptr;
  }
};

// Why `file` is skipped when `kept` were read and kept before it: the first
// of its records whose id it does not describe, else the first whose id it
// describes otherwise than the first kept file that describes that id.
// Nothing when it is merged.
std::optional<std::string> skip_reason(const LodasFile& file,
                                       const std::vector<const LodasFile*>& kept) {
  // A full pass of its own before any comparison: a missing description is reported even if an
  // earlier record of the file uses an id that clashes.
  for (const auto& record : file.records) {
    const std::string_view id = std::string_view(record).substr(0, record.find(';'));
    if (file.description_of(id) == nullptr) {
      // The id may hold a Windows-1252 byte such as E4, which is not valid UTF-8 by itself, so it
      // is converted before it is compared with the log's text.
      return "Satzbeschreibung " + common::text::to_utf8_lossy(id) + " not found";
    }
  }
  // Goes by the ids that the records use. A description that differs but that none of this file's
  // own records uses does not lead to a skip.
  for (const auto& record : file.records) {
    const std::string_view id = std::string_view(record).substr(0, record.find(';'));
    const std::string* own = file.description_of(id);
    if (own == nullptr) continue;
    for (const auto* earlier : kept) {
      const std::string* first = earlier->description_of(id);
      if (first == nullptr) continue;
      if (*first != *own) {
        return "Satzbeschreibung " + common::text::to_utf8_lossy(id) + " differs from the one in " +
               earlier->name;
      }
      // Later kept files do not count once one describes the id. Read in the order a, b, c, the
      // case "two kept layouts, the third like the second" skips c.txt: it agrees with b.txt, but
      // a.txt described id 1 first.
      break;
    }
  }
  return std::nullopt;
}

// The merged file of the kept files alone: their common "Allgemein", the
// first description of each record id among them, ordered by the id as a
// number (blanks around it allowed; other ids last, in the order met), and
// all their data records in reading order.
std::string merged_of(const std::vector<const LodasFile*>& kept) {
  // Holds views and pointers into the kept files' lines, so those files must outlive it. A vector,
  // not a map, because the order in which ids were met decides between equal numbers.
  std::vector<std::pair<std::string_view, const std::string*>> firsts;  // id, line
  for (const auto* file : kept) {
    for (const auto& line : file->descriptions) {
      const std::string_view id = std::string_view(line).substr(0, line.find(';'));
      // An id already present is passed over, so the first description wins; ids are compared as
      // text, and " 10" is entered beside "10".
      if (std::none_of(firsts.begin(), firsts.end(),
                       [&](const auto& first) { return first.first == id; })) {
        firsts.emplace_back(id, &line);
      }
    }
  }
  // Sort key of an id: "10" and " 10" both give 10, while "Zuschl\xE4ge" gives ULONG_MAX and so
  // goes to the end.
  const auto number = [](std::string_view id) -> unsigned long {
    const std::size_t start = id.find_first_not_of(' ');
    const std::size_t end = id.find_last_not_of(' ');
    // An empty or blank id has no digits to convert; without this return, substr would throw for a
    // start of npos.
    if (start == std::string_view::npos) return ULONG_MAX;
    const std::string_view digits = id.substr(start, end - start + 1);
    // Must come before std::stoul, which would throw for a text such as "abc" and read "1a" as 1.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return ULONG_MAX;
    return std::stoul(std::string(digits));
  };
  // The sort has to be stable: ids with the same key, such as "10" and " 10" or several that are
  // no numbers, stay in the order they were met.
  std::stable_sort(firsts.begin(), firsts.end(),
                   [&](const auto& a, const auto& b) { return number(a.first) < number(b.first); });
  std::string merged =
      "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n[Satzbeschreibung]\r\n";
  // Descriptions that no record uses are written as well.
  for (const auto& [id, line] : firsts) merged += *line + "\r\n";
  merged += "[Bewegungsdaten]\r\n";
  for (const auto* file : kept) {
    for (const auto& record : file->records) merged += record + "\r\n";
  }
  return merged;
}

using test_support::BETRAG;
using test_support::BETRAG_ANDERS;
using test_support::STUNDEN;
using test_support::STUNDEN_ANDERS;

// Folders list their files in no fixed order, so each case is checked against
// the order the tool reports: which file is skipped follows from it.
TEST(LodasTool, SkipsAFileThatWouldPutItsRecordsUnderAnotherLayout) {
  // The table holds inputs only. What is expected is worked out by skip_reason and merged_of once
  // the reading order is known: in "described otherwise, used by both", whichever file is read
  // second is the one skipped.
  const struct {
    std::string_view label;
    std::vector<LodasFile> files;
  } cases[] = {
      {"described alike",
       {{"a.txt", {STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}},
        {"b.txt", {STUNDEN}, {"1;01/2024;1002;1200;1;8,00;"}}}},
      {"described otherwise, used by both",
       {{"a.txt", {STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}},
        {"b.txt", {STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1002;"}}}},
      {"described otherwise, used by neither",
       {{"a.txt", {STUNDEN, BETRAG}, {"2;1001;2000;150,00;"}},
        {"b.txt", {STUNDEN_ANDERS, BETRAG}, {"2;1002;2000;75,00;"}}}},
      {"two kept layouts, the third like the second",
       {{"a.txt", {STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}},
        {"b.txt", {STUNDEN_ANDERS, BETRAG}, {"2;1002;2000;150,00;"}},
        {"c.txt", {STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1003;"}}}},
      {"a skipped file's layouts are not kept",
       {{"a.txt", {BETRAG}, {"2;1001;2000;150,00;"}},
        {"b.txt", {STUNDEN, BETRAG_ANDERS}, {"1;01/2024;1002;1200;1;8,00;", "2;150,00;2000;1002;"}},
        {"c.txt", {STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1003;"}}}},
      {"a description renumbered, its records not",
       {{"a.txt", {STUNDEN}, {"1;01.01.2024;1001;1200;1;12,50;"}},
        {"b.txt", {BETRAG}, {"1;01.01.2024;1002;1200;1;150,00;"}}}},
      {"described by another file only",
       {{"a.txt", {STUNDEN, BETRAG}, {"2;1001;2000;150,00;"}},
        {"b.txt", {STUNDEN}, {"1;01.01.2024;1002;1200;1;8,00;", "2;1002;2000;75,00;"}}}},
      {"ids 10 and ' 10' differ",
       {{"a.txt", {"10;u_lod_bwd_buchung_standard;pnr#bwd;bs_wert_butab#bwd;"}, {"10;1001;12,50;"}},
        {"b.txt",
         {" 10;u_lod_bwd_buchung_standard;bs_wert_butab#bwd;pnr#bwd;"},
         {" 10;8,00;1002;"}}}},
      {"a Windows-1252 byte in the id",
       {{"a.txt",
         {"Zuschl\xE4ge;u_lod_bwd_buchung_standard;pnr#bwd;bs_wert_butab#bwd;"},
         {"Zuschl\xE4ge;1001;25,00;"}},
        {"b.txt",
         {"Zuschl\xE4ge;u_lod_bwd_buchung_standard;bs_wert_butab#bwd;pnr#bwd;"},
         {"Zuschl\xE4ge;25,00;1002;"}}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::map<std::string, const LodasFile*> by_name;
    for (const auto& file : c.files) {
      write_file(dir / file.name, file.content());
      // Points into the table, which lives until the end of the test.
      by_name[file.name] = &file;
    }
    const auto run = run_tool(TOOL, dir.path());
    EXPECT_EQ(run.exit_status, 0) << c.label << run.err;
    const auto messages = log_messages(read_file(dir / "log.txt"));
    const auto order = files_read(messages);
    // Stops here if a file was not read or was read twice, before the names are looked up.
    ASSERT_EQ(order.size(), c.files.size()) << c.label;

    std::vector<std::string> expected{std::string(test_support::LODAS_START),
                                      "#### Reading files:"};
    // Grows while the files are gone through in reading order, so each is judged against the files
    // kept before it. A skipped file is not added, and its descriptions cannot clash with a later
    // one.
    std::vector<const LodasFile*> kept;
    std::size_t entries = 0;
    for (const auto& name : order) {
      const LodasFile& file = *by_name.at(name);
      expected.push_back("Reading file " + name);
      if (const auto reason = skip_reason(file, kept)) {
        expected.push_back("    Error while reading file, skipping it: " + *reason);
      } else {
        expected.push_back("    Found " + std::to_string(file.records.size()) + " entries");
        entries += file.records.size();
        kept.push_back(&file);
      }
    }
    const std::string total = std::to_string(entries);
    // The number of files includes the skipped ones; the entries are those of the kept files
    // alone.
    expected.insert(
        expected.end(),
        {"Reading files finished; read a total of " + std::to_string(order.size()) + " files",
         "#### Statistics:", "Found a total of " + total + " entries", "Found a total of 1 groups",
         "    Group Beraternummer: 4711; Mandantennummer: 00042: found a total of " + total +
             " entries",
         "#### Writing files:", "Writing to file Zusammenfassung_4711_00042.txt",
         "    Wrote " + total + " entries"});
    EXPECT_EQ(messages, expected) << c.label;

    EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00042.txt"), merged_of(kept)) << c.label;
  }
}

// A clerk gave b.txt's description the free id 2, as its layout clashed with
// a.txt's description 1, but left its data record at 1: merged, the record
// would be read under a.txt's description, 150,00 as the number of the
// payroll element (bs_nr). b.txt is skipped instead.
TEST(LodasTool, SkipsAFileWhoseRecordsUseAnIdItDoesNotDescribe) {
  const std::string a =
      "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n\r\n"
      "[Satzbeschreibung]\r\n"
      "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;bs_nr#bwd;"
      "bs_wert_butab#bwd;\r\n"
      "\r\n"
      "[Bewegungsdaten]\r\n"
      "1;01.01.2024;1001;1200;1;12,50;\r\n";
  // Describes id 2 while its record says 1. Taken alone the file already has no description for
  // its record, so the outcome does not depend on a.txt.
  const std::string b =
      "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n\r\n"
      "[Satzbeschreibung]\r\n"
      "2;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;bs_wert_butab#bwd;la_eigene#"
      "bwd;"
      "bs_nr#bwd;\r\n"
      "\r\n"
      "[Bewegungsdaten]\r\n"
      "1;01.01.2024;1002;1200;1;150,00;\r\n";
  TempDir dir;
  write_file(dir / "a.txt", a);
  write_file(dir / "b.txt", b);

  const auto run = run_tool(TOOL, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto messages = log_messages(read_file(dir / "log.txt"));
  EXPECT_EQ(log_messages(run.out), messages);
  const auto order = files_read(messages);
  ASSERT_EQ(order.size(), 2u);
  std::vector<std::string> expected{std::string(test_support::LODAS_START), "#### Reading files:"};
  // The order decides just the sequence of the messages: b.txt is skipped whether it is read first
  // or second.
  for (const auto& name : order) {
    expected.push_back("Reading file " + name);
    expected.push_back(name == "a.txt"
                           ? "    Found 1 entries"
                           : "    Error while reading file, skipping it: Satzbeschreibung 1 not "
                             "found");
  }
  expected.insert(expected.end(),
                  {"Reading files finished; read a total of 2 files",
                   "#### Statistics:", "Found a total of 1 entries", "Found a total of 1 groups",
                   "    Group Beraternummer: 4711; Mandantennummer: 00042: found a total of 1 "
                   "entries",
                   "#### Writing files:", "Writing to file Zusammenfassung_4711_00042.txt",
                   "    Wrote 1 entries"});
  EXPECT_EQ(messages, expected);
  // Nothing of b.txt gets in, not even its description 2, whose id is free. The blank line before
  // "[Bewegungsdaten]" is dropped, the one that ends "Allgemein" is kept.
  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00042.txt"),
            "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n\r\n"
            "[Satzbeschreibung]\r\n"
            "1;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;bs_nr#bwd;"
            "bs_wert_butab#bwd;\r\n"
            "[Bewegungsdaten]\r\n"
            "1;01.01.2024;1001;1200;1;12,50;\r\n");
  EXPECT_EQ(read_file(dir / "b.txt"), b);
}

// Header lines that are none under the format's rules: the files are
// merged as before, the stray header among the descriptions and the
// records of a section in other letter case kept as its body, and the log
// names each header line and the records that stand outside a section of
// records.
TEST(LodasTool, NamesHeaderLinesThatAreNoneAndTheRecordsBehindThem) {
  TempDir dir;
  const auto file = [](std::string_view client, std::string_view header, std::string_view record) {
    return fmt::format(
        "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr={}\r\n\r\n"
        "[Satzbeschreibung]\r\n{}\r\n\r\n{}\r\n{}\r\n",
        client, test_support::STUNDEN, header, record);
  };
  // The blank after the bracket is what is tested here; the other file has capitals instead.
  write_file(dir / "Lohn_00042.txt",
             file("00042", "[Bewegungsdaten] ", "1;01/2024;1001;1200;1;12,50;"));
  write_file(dir / "Lohn_00043.txt",
             file("00043", "[BEWEGUNGSDATEN]", "1;01/2024;1002;1200;1;8,00;"));
  const auto run = run_tool(TOOL, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Put together at run time, hence fmt::runtime below. The placeholder takes the last digit of
  // the client number: 2 gives 00042. STUNDEN becomes part of the format string, so it must not
  // contain braces.
  const std::string head =
      "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=0004{}\r\n\r\n"
      "[Satzbeschreibung]\r\n" +
      test_support::STUNDEN + "\r\n";
  // The file of 00042 ends with the stray header line, without the record that followed it; that
  // of 00043 keeps both lines.
  EXPECT_EQ(test_support::outputs(dir.path()),
            (std::map<std::string, std::string>{
                {"Zusammenfassung_4711_00042.txt",
                 fmt::format(fmt::runtime(head), 2) + "[Bewegungsdaten] \r\n"},
                {"Zusammenfassung_4711_00043.txt",
                 fmt::format(fmt::runtime(head), 3) +
                     "[BEWEGUNGSDATEN]\r\n1;01/2024;1002;1200;1;8,00;\r\n"},
            }));
  const auto messages = log_messages(read_file(dir / "log.txt"));
  // Looks for single messages and not the whole log, so the reading order of the two files does
  // not matter.
  for (const std::string_view warning : {
           "    Line 9 of Lohn_00042.txt is not read as the section header it looks like (blank "
           "after \"]\"): \"[Bewegungsdaten] \"",
           "    Line 9 of Lohn_00043.txt is not read as the section header it looks like (other "
           "letter case than [Bewegungsdaten]): \"[BEWEGUNGSDATEN]\"",
           "    1 lines of Lohn_00043.txt look like records but stand in no section of records: "
           "line 10 \"1;01/2024;1002;1200;1;8,00;\"",
       }) {
    EXPECT_TRUE(test_support::contains(messages, warning)) << warning;
  }
  // Neither record counts as an entry, as neither stands in a section the tool reads as
  // "Bewegungsdaten"; the run still ends with status 0.
  EXPECT_TRUE(test_support::contains(messages, "Found a total of 0 entries"));
}

// Works on a copy of the examples, as the tool writes its log and merged files into the folder it
// runs in.
TEST(LodasTool, MergesTheExampleFiles) {
  TempDir dir;
  // Without the recursive option fs::copy would leave out the subfolders.
  fs::copy(fs::path(QUENVO_EXAMPLES_DIR) / "lodas", dir.path(), fs::copy_options::recursive);
  const auto run = run_tool(TOOL, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto messages = log_messages(read_file(dir / "log.txt"));
  // Every file merged whole: as many entries written as found.
  std::size_t found = 0;
  std::size_t wrote = 0;
  for (const auto& message : messages) {
    EXPECT_FALSE(message.contains("Error")) << message;
    // Both prefixes are 10 characters long, and std::stoul stops at the blank after the number.
    // The four blanks in front select the lines for single files; "Found a total of ..." starts
    // without them and is not added.
    if (message.starts_with("    Found ")) found += std::stoul(message.substr(10));
    if (message.starts_with("    Wrote ")) wrote += std::stoul(message.substr(10));
  }
  // A fixed number, so that the comparison below cannot pass with 0 on both sides.
  EXPECT_EQ(found, 14u);
  EXPECT_EQ(wrote, found);
  std::vector<std::string> merged;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const auto name = entry.path().filename().string();
    // Cut at the last dot, so the comparison does not depend on the extension.
    if (name.starts_with("Zusammenfassung_")) merged.push_back(name.substr(0, name.rfind('.')));
  }
  std::sort(merged.begin(), merged.end());
  // The complete list: a third group, or a second file for one of these two, would fail here.
  EXPECT_EQ(merged, (std::vector<std::string>{"Zusammenfassung_29098_00042",
                                              "Zusammenfassung_29098_10117"}));
}

}  // namespace
