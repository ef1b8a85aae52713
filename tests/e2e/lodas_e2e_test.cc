// quenvo_converter_lodas run as a program in a folder of LODAS files.
#include <algorithm>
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
    "*\xDC" "berstunden f\xFCr Januar\r\n"
    "10;1001;1200;1;12,50;\r\n"
    "20;1002;2000;150,00;";  // the last record has no line ending

const std::string FEBRUAR =
    "[Allgemein]\r\n"
    "Ziel=LODAS\r\n"
    "BeraterNr=4711\r\n"
    "MandantenNr=00042\r\n"
    "[Satzbeschreibung]\r\n"
    "*Stunden je Lohnart (andere Fassung)\r\n"
    "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
    "*Zuschl\xE4ge\r\n"
    "9;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
    "[Bewegungsdaten]\r\n"
    "9;1003;3100;25,00;\r\n"
    "10;1003;1200;1;4,00;\r\n";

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

const std::string NOTIZEN = "Notizen f\xFCr die Lohnabrechnung\r\n";

// The merged file of client 00042, whichever of its two files came first.
std::string merged_00042(bool januar_first) {
  const std::string allgemein =
      januar_first ? "Ziel=LODAS\r\nVersion_SST=1.0\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n"
                     "Kommentarzeichen=*\r\n\r\n"
                   : "Ziel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n";
  const std::string description_10 =
      januar_first
          ? "*Stunden je Lohnart\r\n"
            "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_nr#bwd;bs_wert_butab#bwd;\r\n"
          : "*Stunden je Lohnart (andere Fassung)\r\n"
            "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n";
  const std::string januar_records =
      "*\xDC" "berstunden f\xFCr Januar\r\n10;1001;1200;1;12,50;\r\n20;1002;2000;150,00;\r\n";
  const std::string februar_records = "9;1003;3100;25,00;\r\n10;1003;1200;1;4,00;\r\n";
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
    if (message.starts_with("Reading file ")) names.push_back(message.substr(13));
  }
  return names;
}

TEST(LodasTool, MergesEachConsultantAndClientIntoOneFile) {
  TempDir dir;
  write_file(dir / "Januar.txt", JANUAR);
  write_file(dir / "Lohnarten/Februar.txt", FEBRUAR);
  write_file(dir / "Mandant_00043.txt", MANDANT_00043);
  write_file(dir / "notizen.csv", NOTIZEN);
  write_file(dir / "Zusammenfassung_4711_00043.txt", "alt\r\n");

  const auto run = run_tool(TOOL, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const auto messages = log_messages(read_file(dir / "log.txt"));
  EXPECT_EQ(log_messages(run.out), messages);

  // Folders list their entries in no fixed order: the expected log follows
  // the order the tool reports, and that order has to be a complete one.
  const auto order = files_read(messages);
  auto sorted = order;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, (std::vector<std::string>{"Februar.txt", "Januar.txt", "Mandant_00043.txt",
                                              "notizen.csv"}));
  const std::map<std::string, std::string> parse_message{
      {"Januar.txt", "    Found 2 entries"},
      {"Februar.txt", "    Found 2 entries"},
      {"Mandant_00043.txt", "    Found 1 entries"},
      {"notizen.csv", "    Error while reading file, skipping it: Beraternummer not found"},
  };
  std::vector<std::string> expected{std::string(test_support::LODAS_START),
                                    "#### Reading files:"};
  for (const auto& name : order) {
    expected.push_back("Reading file " + name);
    expected.push_back(parse_message.at(name));
  }
  const auto position = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  const bool januar_first = position("Januar.txt") < position("Februar.txt");
  const bool group_00042_first =
      std::min(position("Januar.txt"), position("Februar.txt")) < position("Mandant_00043.txt");
  const std::vector<std::string> group_00042_statistics{
      "    Group Beraternummer: 4711; Mandantennummer: 00042: found a total of 4 entries"};
  const std::vector<std::string> group_00043_statistics{
      "    Group Beraternummer: 4711; Mandantennummer: 00043: found a total of 1 entries"};
  const std::vector<std::string> group_00042_writing{
      "Writing to file Zusammenfassung_4711_00042.txt", "    Wrote 5 entries"};
  const std::vector<std::string> group_00043_writing{
      "Writing to file Zusammenfassung_4711_00043.txt", "    File already exists, overwriting it",
      "    Wrote 1 entries"};
  const auto append = [&](const std::vector<std::string>& first,
                          const std::vector<std::string>& second) {
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
  };
  expected.insert(expected.end(),
                  {"Reading files finished; read a total of 4 files", "#### Statistics:",
                   "Found a total of 5 entries", "Found a total of 2 groups"});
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
  EXPECT_EQ(messages, expected);

  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00042.txt"), merged_00042(januar_first));
  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00043.txt"), MERGED_00043);
  EXPECT_EQ(read_file(dir / "Januar.txt"), JANUAR);  // inputs stay as they were

  std::vector<std::string> top_level;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    top_level.push_back(entry.path().filename().string());
  }
  std::sort(top_level.begin(), top_level.end());
  EXPECT_EQ(top_level, (std::vector<std::string>{"Januar.txt", "Lohnarten", "Mandant_00043.txt",
                                                 "Zusammenfassung_4711_00042.txt",
                                                 "Zusammenfassung_4711_00043.txt", "log.txt",
                                                 "notizen.csv"}));
}

TEST(LodasTool, MergesTheExampleFiles) {
  TempDir dir;
  fs::copy(fs::path(QUENVO_EXAMPLES_DIR) / "lodas", dir.path(), fs::copy_options::recursive);
  const auto run = run_tool(TOOL, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto messages = log_messages(read_file(dir / "log.txt"));
  for (const auto& message : messages) {
    EXPECT_FALSE(message.contains("Error")) << message;
  }
  std::vector<std::string> merged;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("Zusammenfassung_")) merged.push_back(name.substr(0, name.rfind('.')));
  }
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<std::string>{"Zusammenfassung_29098_00042",
                                              "Zusammenfassung_29098_10117"}));
}

}  // namespace
