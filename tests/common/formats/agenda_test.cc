#include "common/formats/agenda_internal.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log/log.h"
#include "common/system/files.h"
#include "common/system/paths.h"
#include "support/agenda_line.h"
#include "support/converter_peer.h"
#include "support/io_errors.h"
#include "support/line_list_lines.h"
#include "support/log_capture.h"
#include "support/parse_file.h"
#include "support/recording_disk.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using agenda::LineClass;
using pipeline::LineList;
using pipeline::temporary_path_for;
using system::ErrorKind;
using system::IoError;
using test_support::LogCapture;
using test_support::read_file;
using test_support::RecordingDisk;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::write_file;

TEST(AgendaLine, ClassifiesByShape) {
  const struct {
    std::string line;
    LineClass expected;
  } cases[] = {
      {"4711;U;01.11.2023;02.11.2023;16,0", LineClass::Data},
      {"4711;U;;;8,0", LineClass::Data},      // empty from and to
      {"4711;U;a;b;12:30", LineClass::Data},  // anything after field 5 starts
      {"4711;U;;;8,0;Bemerkung mit Leerzeichen", LineClass::Data},
      {"4711;Überstd;;;1,5", LineClass::Data},
      {"4711;U;;;8,0\r", LineClass::Data},
      {"4711;U;x;y;z", LineClass::Data},  // also a title shape: data wins
      {"Personalnummer;Fehlzeit;Von;Bis;Stunden", LineClass::Title},
      {"Pers.Nr.;Fehlzeit;Von;Bis;Stunden;Bemerkung", LineClass::Title},
      {"Pers.Nr.;Fehl.zeit;Von;Bis;Stunden", LineClass::Invalid},
      {"4711;U;01/11/2023;;8", LineClass::Invalid},      // slash in field 3
      {"4711;Krank ohne AU;;;8,0", LineClass::Invalid},  // blank in field 2
      {"4711;U;;;", LineClass::Invalid},                 // empty field 5
      {"4711;U;;; 8", LineClass::Invalid},
      {" 4711;U;;;8,0", LineClass::Invalid},
      {"", LineClass::Invalid},
      {"Beraternummer;Mandantennummer;Abrechnungszeitraum", LineClass::Invalid},
      {"123;048274;11/2023", LineClass::Invalid},
      {"# Korrektur folgt", LineClass::Invalid},
      {"\xEF\xBB\xBFPersonalnummer;Fehlzeit;Von;Bis;Stunden", LineClass::Invalid},
      // Word characters are letters of any script, marks, decimal digits,
      // connector punctuation and the join controls; other numbers are not.
      {"4711;U\xCC\x81;;;8", LineClass::Data},  // combining acute accent
      {"4711;a\xE2\x80\xBF"
       "b;;;8",
       LineClass::Data},  // undertie
      {"4711;a\xE2\x80\x8D"
       "b;;;8",
       LineClass::Data},                                            // zero width joiner
      {"4711;\xE2\x85\xAB;;;8", LineClass::Data},                   // roman numeral twelve
      {"4711;\xCE\xA9mega;;;8", LineClass::Data},                   // Greek
      {"\xD9\xA4\xD9\xA7\xD9\xA1\xD9\xA1;U;;;8", LineClass::Data},  // Arabic-Indic digits
      {"4711;m\xC2\xB2;;;8", LineClass::Invalid},                   // superscript two
      {"\xC2\xB2;a;b;c;d", LineClass::Invalid},
      // Edges of the ASCII classes and field lengths.
      {"0;_;.;,;x", LineClass::Data},
      {"4711;;a;b;c", LineClass::Invalid},  // empty field 2
      {"4711;U;;", LineClass::Invalid},
      {"4711", LineClass::Invalid},
      {".;_;a;b;c", LineClass::Title},
      {"a;b;c;d;e", LineClass::Title},
      {"a;b;c;;e", LineClass::Invalid},     // empty title field
      {"a;b,c;d;e;f", LineClass::Invalid},  // comma in a title field
      {"4711;U;;;8\t", LineClass::Data},
      {"4711\t;U;;;8", LineClass::Invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_support::classify_line(c.line), c.expected) << c.line;
    EXPECT_EQ(agenda::classify_line_by_patterns(c.line), c.expected) << c.line;
  }
}

TEST(AgendaLine, ParseKeepsTheWholeLineOrFailsWithIt) {
  const auto data = test_support::AgendaLine::parse("4711;U;;;8,0;Rest");
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->is_title_line);
  EXPECT_EQ(data->line, "4711;U;;;8,0;Rest");
  const auto title = test_support::AgendaLine::parse("Personalnummer;Fehlzeit;Von;Bis;Stunden");
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->is_title_line);
  const auto invalid = test_support::AgendaLine::parse(" x");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().debug(), R"(InvalidLine(" x"))");
}

TEST(AgendaFileName, GivesClientAndPeriod) {
  using Kind = FormatError::Kind;
  const struct {
    std::string name;
    std::string client;  // empty: the error below
    std::string period;
    Kind error = Kind::AbrechnungszeitraumNotFound;
  } cases[] = {
      {"Export_048274_11_2023.csv", "048274", "11_2023"},
      {"Export_ABC123_01_2024.csv", "ABC123", "01_2024"},
      {"x_048274_12_2023.csv", "048274", "12_2023"},
      {"Export_048274_11_\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA3.csv", "048274",
       "11_\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA3"},  // Arabic-Indic year
      {"Export_048274_13_2023.csv", "", ""},    // month 13
      {"Export_048274_00_2023.csv", "", ""},
      {"048274_11_2023.csv", "", ""},         // one segment only
      {"Export_048274_11_2023.CSV", "", ""},  // patterns are case-sensitive
      {"Export_M\xFC"
       "ller_11_2023.csv",
       "", ""},  // not Unicode
      {"A_B_048274_11_2023.csv", "", "", Kind::MandantennummerNotFound},
      {"Lauf-2_Export_048274_11_2023.csv", "", "", Kind::MandantennummerNotFound},
  };
  for (const auto& c : cases) {
    const auto header =
        agenda::header_from_file_name(fs::path("/exports") / system::path_from_utf8(c.name));
    if (c.client.empty()) {
      ASSERT_FALSE(header) << c.name;
      EXPECT_EQ(header.error().kind(), c.error) << c.name;
    } else {
      ASSERT_TRUE(header) << c.name;
      EXPECT_EQ(header->mandantennummer, c.client);
      EXPECT_EQ(header->abrechnungszeitraum, c.period);
    }
  }
}

TEST(AgendaHeader, GroupsByClientAndPeriodOnly) {
  const agenda::EntryHeader a{"048274", "11_2023", "Titel;a;b;c;d"};
  const agenda::EntryHeader b{"048274", "11_2023", std::nullopt};
  EXPECT_EQ(a, b);
  EXPECT_EQ(agenda::EntryHeader::Hash{}(a), agenda::EntryHeader::Hash{}(b));
  EXPECT_NE(a, (agenda::EntryHeader{"048274", "12_2023", {}}));
  EXPECT_EQ(a.display(), "Mandantennummer: 048274; Abrechnungszeitraum: 11_2023");
}

// An Agenda converter working in a fresh folder, with its log captured.
struct AgendaFixture {
  TempDir dir;
  ScopedWorkingDir cwd{dir.path()};
  LogCapture log;
  Agenda agenda;

  auto parse(std::string_view name, std::string_view content) {
    write_file(dir / name, content);
    return test_support::parse_file(agenda, dir / name);
  }
  std::vector<std::string> lines_of(const agenda::EntryHeader& header) const {
    std::vector<std::string> lines;
    if (const auto* list = agenda.entries().find(header)) lines = test_support::lines_of(*list);
    return lines;
  }
  const agenda::EntryHeader& first_header() const { return agenda.entries().begin()->first; }
};

const agenda::EntryHeader NOV{"048274", "11_2023", {}};
constexpr std::string_view TITLE = "Personalnummer;Fehlzeit;Von;Bis;Stunden";

TEST(AgendaParse, KeepsDataLinesInFileOrderAndTheLastTitleLine) {
  AgendaFixture f;
  ASSERT_TRUE(
      f.parse("Export_048274_11_2023.csv",
              "Alt;Titel;Zeile;mit;Wörtern\r\n4711;U;;;8,0\r\n\r\n"
              "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n 4712;K;;;8\r\n4713;K;;;8,0\r\n"));
  EXPECT_EQ(
      f.log.texts(),
      (std::vector<std::string>{
          "    Found 2 entries",
          "    Left out 1 lines of Export_048274_11_2023.csv that begin like an entry but do "
          "not have its shape: line 5 \" 4712;K;;;8\"",
          "    Took line 4 of Export_048274_11_2023.csv as the title line in place of line 1: "
          "\"Personalnummer;Fehlzeit;Von;Bis;Stunden\"",
      }));
  EXPECT_EQ(f.lines_of(NOV), (std::vector<std::string>{"4711;U;;;8,0", "4713;K;;;8,0"}));
  EXPECT_EQ(f.first_header().title_line, std::string(TITLE));
}

TEST(AgendaParse, SplitsLfAndCrLfAlikeAndKeepsALoneCarriageReturn) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", "1;U;;;8\n2;U;;;8\r\n3;U;;;8\r"));
  EXPECT_EQ(f.lines_of(NOV), (std::vector<std::string>{"1;U;;;8", "2;U;;;8", "3;U;;;8\r"}));
}

// Adjacent CR LF lines are copied together; invalid lines, other endings and
// a last line without one break the run and change nothing in what is kept.
TEST(AgendaParse, KeepsEveryLineOfMixedRunsExactlyOnce) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv",
                      "1;U;;;8\r\n2;U;;;8\r\n# note\r\n3;U;;;8\r\r\n4;U;;;8\n5;U;;;8\r\n6;U;;;8"));
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", "7;U;;;8\r\n"));
  EXPECT_EQ(f.lines_of(NOV), (std::vector<std::string>{"1;U;;;8", "2;U;;;8", "3;U;;;8\r", "4;U;;;8",
                                                       "5;U;;;8", "6;U;;;8", "7;U;;;8"}));
  const LineList& list = *f.agenda.entries().find(NOV);
  EXPECT_EQ(Agenda::count_entries(list), 7u);
  std::string written;
  for (const auto block : list.blocks()) written += block;
  EXPECT_EQ(written,
            "1;U;;;8\r\n2;U;;;8\r\n3;U;;;8\r\r\n4;U;;;8\r\n5;U;;;8\r\n6;U;;;8\r\n7;U;;;8\r\n");
}

// An export beyond ASCII is looked through once for its bytes beyond ASCII:
// each line is still classified as on its own, whether it holds such a
// byte at its start or end, lies between two that do, or follows them.
TEST(AgendaParse, ClassifiesEachLineOfAnExportBeyondAsciiAsOnItsOwn) {
  const std::vector<std::string> lines = {
      "4711;U;;;8,0",   "4712;Überstd;;;1,5",   "4713;U;;;8",         "Ü;Fehlzeit;Von;Bis;Std",
      "4714;K;;;8",     "4715;U;;;8;Rückfrage", "4716;m\xC2\xB2;;;8", "4717;U;;;8;ü",
      "\xD9\xA4;U;;;8", "4718;U;;;8",           "4719;U;01/11;;8",    "4720;K;;;8,0",
  };
  std::string text;
  std::vector<std::string> data;
  for (const std::string& line : lines) {
    text += line + "\r\n";
    if (test_support::classify_line(line) == LineClass::Data) data.push_back(line);
  }
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", text));
  EXPECT_EQ(f.lines_of(NOV), data);
  EXPECT_EQ(f.first_header().title_line, "Ü;Fehlzeit;Von;Bis;Std");
}

// Each shape of line after a title line and a data line: what the log says
// of it after "Found 1 entries". Only a line whose first field is a number
// and a second title line are named; every output stays as it was.
TEST(AgendaStrayLines, NamesLinesThatBeginLikeAnEntryAndAReplacedTitle) {
  const std::string left_out =
      "    Left out 1 lines of Export_048274_11_2023.csv that begin like an entry but do not "
      "have its shape: line 3 ";
  const std::string took = "    Took line 3 of Export_048274_11_2023.csv as the title line ";
  const struct {
    std::string line;
    std::vector<std::string> warnings;
    int entries = 1;
  } cases[] = {
      // Absences of a slightly wrong shape.
      {"4714;Urlaub halbtags;;;4,0", {left_out + R"("4714;Urlaub halbtags;;;4,0")"}},
      {"4715;U;;; 8,0", {left_out + R"("4715;U;;; 8,0")"}},
      {"4716;U;06/11/2023;;8,0", {left_out + R"("4716;U;06/11/2023;;8,0")"}},
      {" 4717;U;;;8,0", {left_out + R"(" 4717;U;;;8,0")"}},
      {"4718 ;U;;;8,0", {left_out + R"("4718 ;U;;;8,0")"}},
      {"\t4719\t;U;;;8,0", {left_out + R"("\t4719\t;U;;;8,0")"}},
      {"4720;U;;;", {left_out + R"("4720;U;;;")"}},
      {"4721;U", {left_out + R"("4721;U")"}},
      {"4722", {left_out + R"("4722")"}},  // no ';': the whole line is the first field
      {"4723 \r", {left_out + R"("4723 \r")"}},
      {"123;048274;11/2023", {left_out + R"("123;048274;11/2023")"}},
      {"4724;Überstd;;; 1,5", {left_out + R"("4724;Überstd;;; 1,5")"}},
      // A second line of title shape takes the first one's place.
      {"Summe;Urlaub;gesamt;Stunden;16",
       {took + R"(in place of line 1: "Summe;Urlaub;gesamt;Stunden;16")"}},
      {"4725;U;;;8,0", {}, 2},  // a data line
      // Sums, notes, blank lines and separators are left out without a word.
      {"Summe;;;;80,0", {}},
      {"Summe: 80", {}},
      {";;;;", {}},
      {"", {}},
      {"  \t", {}},
      {"# Korrektur folgt", {}},
      {"Pers.Nr.;Fehl.zeit;Von;Bis;Stunden", {}},
      // A first field that is not only ASCII digits.
      {"47 11;U;;;8,0", {}},
      {"-4711;U;;;8,0", {}},
      {"4711a;U;;;8,0 x", {}},
      {"\xD9\xA4;U;;; 8", {}},  // an Arabic-Indic digit
      {"\xC2\xA0"
       "4711;U;;;8",
       {}},  // a no-break space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    AgendaFixture f;
    const std::size_t problems = log::problems_reported();
    const std::string text = std::string(TITLE) + "\r\n4711;U;;;8,0\r\n" + c.line + "\r\n";
    ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", text));
    std::vector<std::string> expected{fmt::format("    Found {} entries", c.entries)};
    expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(f.log.texts(), expected);
    // Each is a warning, which keeps a double-clicked window open.
    EXPECT_EQ(log::problems_reported() - problems, c.warnings.size());
    for (const auto& message : f.log.messages()) {
      EXPECT_EQ(message.level,
                message.text.starts_with("    Found") ? spdlog::level::info : spdlog::level::warn);
    }
  }
}

// Many lines of the wrong shape: one warning, the first three shown and
// the rest counted, whatever their line ends.
TEST(AgendaStrayLines, ShowsTheFirstThreeAndCountsTheRest) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv",
                      "4711;U;01/11/2023;;8\n4712;U;;;8\r\n4713;U;;; 8\r\r\nSumme;;;;8\r\n"
                      "\r\n4714;U;;;\r\n4715\r\n4716 ;U"));
  EXPECT_EQ(f.log.texts(),
            (std::vector<std::string>{
                "    Found 1 entries",
                "    Left out 5 lines of Export_048274_11_2023.csv that begin like an entry but do "
                "not have its shape: line 1 \"4711;U;01/11/2023;;8\", line 3 \"4713;U;;; 8\\r\", "
                "line 6 \"4714;U;;;\" and 2 more",
            }));
}

// The title line named is the one that stands: the last of title shape,
// in place of the first; and only where it becomes its group's.
TEST(AgendaStrayLines, NamesTheTitleLineThatStandsWhereItBecomesTheGroups) {
  AgendaFixture f;
  const std::string text = std::string(TITLE) +
                           "\r\n4711;U;;;8\r\nPers.Nr;Fehlzeit;Von;Bis;Std\r\n" +
                           "Summe;Urlaub;gesamt;Stunden;8\r\n";
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", text));
  ASSERT_TRUE(f.parse("b/Export_048274_11_2023.csv", text));  // the group keeps the first title
  EXPECT_EQ(
      f.log.texts(),
      (std::vector<std::string>{
          "    Found 1 entries",
          "    Took line 4 of Export_048274_11_2023.csv as the title line in place of line 1: "
          "\"Summe;Urlaub;gesamt;Stunden;8\"",
          "    Found 1 entries",
      }));
  EXPECT_EQ(f.first_header().title_line, "Summe;Urlaub;gesamt;Stunden;8");
}

TEST(AgendaParse, RemovesAByteOrderMarkBeforeTheFirstLine) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv",
                      "\xEF\xBB\xBFPersonalnummer;Fehlzeit;Von;Bis;Stunden\r\n4711;U;;;8\r\n"));
  EXPECT_EQ(f.first_header().title_line, std::string(TITLE));
  ASSERT_TRUE(f.parse("Export_048275_11_2023.csv",
                      "\xEF\xBB\xBF"
                      "4711;U;;;8\r\n"));
  EXPECT_EQ(f.lines_of({"048275", "11_2023", {}}), std::vector<std::string>{"4711;U;;;8"});
}

TEST(AgendaParse, AcceptsFilesWithoutLinesButMakesNoGroup) {
  for (const std::string_view content : {"", "\n\n", "Summe;;;;0\r\n", "\xEF\xBB\xBF"}) {
    AgendaFixture f;
    ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", content));
    EXPECT_TRUE(f.log.texts().empty());
    EXPECT_TRUE(f.agenda.entries().empty());
  }
}

// An export whose only absences have the wrong shape makes no group either,
// but says that it found none and what it left out.
TEST(AgendaParse, NamesWhatItLeftOutOfAFileWithoutEntries) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", " 4711;U;;;8\r\n"));
  EXPECT_EQ(f.log.texts(),
            (std::vector<std::string>{
                "    Found 0 entries",
                "    Left out 1 lines of Export_048274_11_2023.csv that begin like an entry but do "
                "not have its shape: line 1 \" 4711;U;;;8\"",
            }));
  EXPECT_TRUE(f.agenda.entries().empty());
}

TEST(AgendaParse, MakesAGroupForATitleLineAlone) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", std::string(TITLE) + "\r\n"));
  EXPECT_EQ(f.log.texts(), std::vector<std::string>{"    Found 0 entries"});
  ASSERT_EQ(f.agenda.entries().size(), 1u);
  EXPECT_EQ(f.first_header().title_line, std::string(TITLE));
  EXPECT_TRUE(f.lines_of(NOV).empty());
}

TEST(AgendaParse, AppendsLaterFilesToTheGroupAndKeepsTheFirstFilesTitle) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("a/Export_048274_11_2023.csv", "1;U;;;8\r\n"));
  ASSERT_TRUE(f.parse("b/Lauf_048274_11_2023.csv", std::string(TITLE) + "\r\n2;K;;;8\r\n"));
  ASSERT_TRUE(f.parse("c/Export_048274_12_2023.csv", "3;K;;;8\r\n"));
  ASSERT_EQ(f.agenda.entries().size(), 2u);
  EXPECT_EQ(f.first_header().title_line, std::nullopt);
  EXPECT_EQ(f.lines_of(NOV), (std::vector<std::string>{"1;U;;;8", "2;K;;;8"}));
}

TEST(AgendaParse, RejectsUnreadableAndNonUtf8FilesWithAWarning) {
  const struct {
    std::optional<std::string> content;  // none: the file does not exist
    std::string warning;
  } cases[] = {
      {"4711;\xDC"
       "berstd;;;1,5\r\n",  // Windows-1252
       "    Error while reading file, skipping it: Error { kind: InvalidData, message: \"stream "
       "did not contain valid UTF-8\" }"},
      {std::nullopt,
       "    Error while reading file, skipping it: " + IoError::from_errno(ENOENT).debug()},
  };
  for (const auto& c : cases) {
    AgendaFixture f;
    const fs::path path = f.dir / "Export_048274_11_2023.csv";
    if (c.content) write_file(path, *c.content);
    const auto parsed = test_support::parse_file(f.agenda, path);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind(), FormatError::Kind::IoError);
    EXPECT_EQ(f.log.messages(),
              (std::vector<test_support::LoggedMessage>{{spdlog::level::warn, c.warning}}));
    EXPECT_TRUE(f.agenda.entries().empty());
  }
}

TEST(AgendaRead, LogsEachFileAndTheStatistics) {
  AgendaFixture f;
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += std::to_string(4700 + i) + ";U;;;8,0\r\n";
  write_file(f.dir / "Export_048274_11_2023.csv", twelve);
  write_file(f.dir / "notes.csv", "Hinweise\r\n");
  ASSERT_TRUE(f.agenda.read_files());
  auto texts = f.log.texts();
  // The two files come in listing order; put them in a known order.
  if (texts[1] == "Reading file notes.csv") {
    std::rotate(texts.begin() + 1, texts.begin() + 3, texts.begin() + 5);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "#### Reading files:",
                       "Reading file Export_048274_11_2023.csv",
                       "    Found 12 entries",
                       "Reading file notes.csv",
                       "    Error while reading file, skipping it: Abrechnungszeitraum not found",
                       "Reading files finished; read a total of 2 files",
                       "#### Statistics:",
                       "Found a total of 12 entries",
                       "Found a total of 1 groups",
                       "    Group Mandantennummer: 048274; Abrechnungszeitraum: 11_2023: found a "
                       "total of 12 entries",
                   }));
  EXPECT_EQ(f.agenda.file_extension(), "csv");
}

TEST(AgendaRead, ReportsNothingFoundInAnEmptyFolder) {
  AgendaFixture f;
  FormatConverterTestPeer::set_file_extension(f.agenda, "stale");
  ASSERT_TRUE(f.agenda.read_files());
  EXPECT_EQ(f.log.texts(), (std::vector<std::string>{
                               "#### Reading files:",
                               "Reading files finished; read a total of 0 files",
                               "#### Statistics:",
                               "Found a total of 0 entries",
                               "Found a total of 0 groups",
                           }));
  EXPECT_EQ(f.agenda.file_extension(), std::nullopt);
}

TEST(AgendaWrite, WritesTitleAndLinesWithCrLf) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("in/Export_048274_11_2023.csv", std::string(TITLE) + "\n1;U;;;8\n2;K;;;8\r"));
  ASSERT_TRUE(f.parse("in/Export_048275_11_2023.csv", "3;U;;;8\r\n"));
  FormatConverterTestPeer::set_file_extension(f.agenda, "csv");
  f.log.clear();
  ASSERT_TRUE(f.agenda.write_files());
  EXPECT_EQ(read_file(f.dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv"),
            std::string(TITLE) + "\r\n1;U;;;8\r\n2;K;;;8\r\r\n");
  EXPECT_EQ(read_file(f.dir / "Fehlzeiten_Zusammenfassung_048275_11_2023.csv"), "3;U;;;8\r\n");
  EXPECT_EQ(f.log.texts(), (std::vector<std::string>{
                               "#### Writing files:",
                               "Writing to file Fehlzeiten_Zusammenfassung_048274_11_2023.csv",
                               "    Wrote 2 entries",
                               "Writing to file Fehlzeiten_Zusammenfassung_048275_11_2023.csv",
                               "    Wrote 1 entries",
                           }));
}

TEST(AgendaWrite, ReplacesAnExistingFileAndFallsBackToTxt) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", std::string(TITLE) + "\r\n"));
  const fs::path out = f.dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.txt";
  write_file(out, "an older and much longer file\r\n1;U;;;8\r\n");
  f.log.clear();
  ASSERT_TRUE(f.agenda.write_files());  // no extension recorded: "txt"
  EXPECT_EQ(read_file(out), std::string(TITLE) + "\r\n");
  EXPECT_EQ(f.log.texts(), (std::vector<std::string>{
                               "#### Writing files:",
                               "Writing to file Fehlzeiten_Zusammenfassung_048274_11_2023.txt",
                               "    File already exists, overwriting it",
                               "    Wrote 0 entries",
                           }));
}

TEST(AgendaWrite, SaysSoWhenThereIsNothingToWrite) {
  AgendaFixture f;
  ASSERT_TRUE(f.agenda.write_files());
  EXPECT_EQ(f.log.texts(), (std::vector<std::string>{"#### Writing files:",
                                                     "    No files written, no entries found"}));
  EXPECT_TRUE(fs::is_empty(f.dir.path()));
}

TEST(AgendaWrite, StopsAtAFolderWithTheOutputNameAndLeavesNoPartialFile) {
  AgendaFixture f;
  ASSERT_TRUE(f.parse("Export_048274_11_2023.csv", "1;U;;;8\r\n"));
  FormatConverterTestPeer::set_file_extension(f.agenda, "csv");
  const fs::path out = f.dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv";
  fs::create_directory(out);
  f.log.clear();
  const auto written = f.agenda.write_files();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().source()->kind(), test_support::folder_in_the_way_kind());
  EXPECT_EQ(f.log.texts(), (std::vector<std::string>{
                               "#### Writing files:",
                               "Writing to file Fehlzeiten_Zusammenfassung_048274_11_2023.csv",
                               "    File already exists, overwriting it",
                           }));
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_FALSE(fs::exists(temporary_path_for(out)));
}

// Three groups; the second has an import file of an earlier run.
struct ThreeGroups : AgendaFixture {
  ThreeGroups() {
    for (int group = 1; group <= 3; ++group) {
      EXPECT_TRUE(
          parse("Export_" + client(group) + "_11_2023.csv", std::to_string(group) + ";U;;;8\r\n"));
    }
    FormatConverterTestPeer::set_file_extension(agenda, "csv");
    write_file(dir / output(2), "earlier");
    log.clear();
  }
  static std::string client(int group) { return "04827" + std::to_string(3 + group); }
  static std::string output(int group) {
    return "Fehlzeiten_Zusammenfassung_" + client(group) + "_11_2023.csv";
  }
  // The log of writing the groups before `group` and starting on `group`.
  static std::vector<std::string> log_up_to(int group) {
    std::vector<std::string> lines{"#### Writing files:"};
    for (int g = 1; g <= std::min(group, 3); ++g) {
      lines.push_back("Writing to file " + output(g));
      if (g == 2) lines.push_back("    File already exists, overwriting it");
      if (g < group) lines.push_back("    Wrote 1 entries");
    }
    return lines;
  }
  // The group whose file an operation works on; 4 for none.
  static int group_of(std::string_view operation) {
    for (int group = 1; group <= 3; ++group) {
      if (operation.find(client(group)) != std::string_view::npos) return group;
    }
    return 4;
  }
};

TEST(AgendaWrite, WritesAllFilesBeforeSyncingAndRenamingThemInOrder) {
  ThreeGroups f;
  RecordingDisk disk;
  ASSERT_TRUE(f.agenda.write_files(disk.patient()));
  const auto temporary = [](int group) { return ThreeGroups::output(group) + ".<pid>.tmp"; };
  std::vector<std::string> expected;
  for (int group = 1; group <= 3; ++group) {
    if (group == 2) expected.push_back("check writable " + ThreeGroups::output(2));
    for (const char* step : {"create ", "write ", "start write-back "}) {
      expected.push_back(step + temporary(group));
    }
  }
  for (int group = 1; group <= 3; ++group) {
    expected.push_back("sync " + temporary(group));
    expected.push_back("close " + temporary(group));
    expected.push_back("rename " + temporary(group) + " " + ThreeGroups::output(group));
  }
  expected.push_back("sync folder");
  EXPECT_EQ(disk.operations, expected);
  EXPECT_EQ(f.log.texts(), ThreeGroups::log_up_to(4));
}

// Each operation of the pass fails in turn: the log and the files are those
// of writing one file after the other and stopping at the failing one.
TEST(AgendaWrite, AFailureLeavesEveryEarlierGroupInPlaceAndTheRestUntouched) {
  RecordingDisk trace;
  {
    ThreeGroups f;
    ASSERT_TRUE(f.agenda.write_files(trace.patient()));
  }
  for (std::size_t i = 0; i < trace.operations.size(); ++i) {
    const std::string& operation = trace.operations[i];
    SCOPED_TRACE(operation);
    if (operation.starts_with("start write-back")) continue;  // a hint that cannot fail
    ThreeGroups f;
    RecordingDisk disk;
    disk.fail_at(i, test_support::failure_of_kind(ErrorKind::Other));
    ASSERT_FALSE(f.agenda.write_files(disk.patient()));
    const int failing = ThreeGroups::group_of(operation);
    EXPECT_EQ(f.log.texts(), ThreeGroups::log_up_to(failing));
    for (int group = 1; group <= 3; ++group) {
      const fs::path out = f.dir / ThreeGroups::output(group);
      if (group < failing) {
        EXPECT_EQ(read_file(out), std::to_string(group) + ";U;;;8\r\n");
      } else if (group == 2) {
        EXPECT_EQ(read_file(out), "earlier");
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      EXPECT_FALSE(fs::exists(temporary_path_for(out)));
    }
  }
}

}  // namespace
}  // namespace common::formats
