/*
 * Checks how LODAS files are parsed, grouped and merged, from single functions over byte strings
 * up to whole runs that leave a merged file on disk. The first tests are tables of input and
 * expected result for functions such as parse_content and merge_group. The later ones push files
 * through a DatevLodas converter in a temporary folder and compare its log, the files its group
 * keeps and the bytes it writes. Small builders put the consultant and client numbers at the head
 * of the input, since a file lacking either is refused. The order of files matters throughout: the
 * first accepted one decides contested descriptions, and settings are weighed after the last one
 * is in.
 */
#include "common/formats/datev_lodas_internal.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log/log.h"
#include "common/pipeline/file_history.h"
#include "common/pipeline/file_replacer.h"
#include "support/converter_peer.h"
#include "support/lodas_entries.h"
#include "support/lodas_layouts.h"
#include "support/log_capture.h"
#include "support/parse_file.h"
#include "support/temp_dir.h"

namespace common::formats {

namespace datev_lodas {

// Readable failure output for the parsed model.
void PrintTo(const SectionHeader& header, std::ostream* out) {
  *out << "{" << header.start << ", " << header.end << ", " << ::testing::PrintToString(header.name)
       << "}";
}

// GoogleTest finds these overloads by argument-dependent lookup, so they have to stand in the
// namespace of the types they print. Moved into the unnamed namespace below they would no longer
// be found. PrintToString quotes and escapes strings, which makes a stray \r at the end of a line
// visible in a failure message.
void PrintTo(const Satzbeschreibung& description, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(description.record_id) << ", "
       << ::testing::PrintToString(description.comments) << ", "
       << ::testing::PrintToString(description.line) << "}";
}

// Prints the name in brackets, then the body in whichever of its two forms the section holds.
void PrintTo(const DatevSection& section, std::ostream* out) {
  *out << "[" << ::testing::PrintToString(std::string(section.name())) << "] ";
  // raw() gives null for a section that holds descriptions, and the other branch then dereferences
  // descriptions() without a check. That relies on a section being one or the other; a third form
  // would need a branch of its own here.
  if (const auto* body = section.raw()) {
    *out << ::testing::PrintToString(body->content);
  } else {
    *out << ::testing::PrintToString(section.descriptions()->descriptions);
  }
}

// Goes through GoogleTest's container printer, which calls the overload for DatevSection on each
// element. That overload therefore has to be declared as well for a failure to show more than raw
// bytes.
void PrintTo(const ParsedFile& file, std::ostream* out) {
  *out << ::testing::PrintToString(file.sections);
}

}  // namespace datev_lodas

namespace {

namespace fs = std::filesystem;
using datev_lodas::DatevSection;
using datev_lodas::EntryHeader;
using datev_lodas::ParsedFile;
using datev_lodas::Satzbeschreibung;
using datev_lodas::SectionHeader;
using test_support::LogCapture;
using test_support::read_file;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::write_file;

// The sort key of an id that cannot be read as an unsigned 64-bit number. The number
// 18446744073709551615 has this same value as its true key, so in a merged file it stands among
// the ids that are no numbers, in the order met.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// Builds an expected section whose body is kept as bytes. The name goes in without its brackets,
// and the content starts after the line end of the header, so that line end must not be repeated
// here.
DatevSection raw(std::string name, std::string content) {
  return {DatevSection::Raw{std::move(name), std::move(content)}};
}

// Takes no name, because this form of a section belongs to the one exact name "Satzbeschreibung".
// A section called "satzbeschreibung" is expected as raw() instead.
DatevSection descriptions(std::vector<Satzbeschreibung> list) {
  return {DatevSection::Descriptions{std::move(list)}};
}

// Parses content that a test takes to be acceptable and drops the two numbers, which are the first
// half of the result. Content without both numbers makes the test fail here.
ParsedFile parsed(std::string_view content) {
  auto result = datev_lodas::parse_content(content);
  // ASSERT_TRUE returns without a value and so does not compile in a function that returns one.
  // The failure is recorded instead, and the empty file returned below lets the other cases of a
  // table still run.
  if (!result) ADD_FAILURE() << "not accepted: " << content;
  return result ? result->second : ParsedFile{};
}

// The usual head of a LODAS file, numbers included.
constexpr std::string_view ALLGEMEIN = "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n";

// The head is there because parse_content refuses a file without both numbers. It ends in CR LF,
// so a header at the start of `sections` stands at the start of a line and is recognised. Text
// that starts with anything else becomes part of the body of "Allgemein".
std::string with_allgemein(std::string_view sections) {
  return std::string(ALLGEMEIN) + std::string(sections);
}

// A file of consultant 4711 and the given client with these data records.
std::string group_file(std::string_view mandant, std::string_view records) {
  // The records go in as given, so a caller can leave the last line open, as with "1\r\n2". No
  // descriptions are written, which is why records with undescribed ids are accepted from such a
  // file.
  return fmt::format("[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr={}\r\n[Bewegungsdaten]\r\n{}",
                     mandant, records);
}

// Blanks around the id are dropped, Unicode ones included, one plus sign may precede the digits,
// and leading zeros do not count: "0010" gives 10. Whatever is left over that is no number gives
// MAX. Overflow does too: 18446744073709551616 is one more than MAX and must not wrap round to 0,
// which would put it first.
TEST(RecordSortKey, ReadsUnsignedNumbersAndPutsEverythingElseLast) {
  const struct {
    std::string_view id;
    std::uint64_t key;
  } cases[] = {
      {"9", 9},
      {"10", 10},
      {"100", 100},
      {"0010", 10},
      {" 10", 10},
      {"10 ", 10},
      {"\t10\r\n", 10},
      {"\xC2\xA0"
       "10\xE3\x80\x80",
       10},  // no-break space, ideographic space
      {"+7", 7},
      {" +7 ", 7},
      {"0", 0},
      {"18446744073709551614", MAX - 1},
      {"18446744073709551615", MAX},
      {"18446744073709551616", MAX},
      {"99999999999999999999", MAX},
      {"-1", MAX},
      {"-0", MAX},
      {"+", MAX},
      {"-", MAX},
      {"++7", MAX},
      {"+ 7", MAX},
      {"1 0", MAX},
      {"1a", MAX},
      {"Lohn", MAX},
      {"", MAX},
      {"   ", MAX},
      {"\xD9\xA3", MAX},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
      {"7\xFC", MAX},     // Windows-1252 byte, not UTF-8
      {"\xFF"
       "7",
       MAX},
  };
  // The id goes into the message because a loop over a table otherwise reports the same source
  // line for each failing case.
  for (const auto& c : cases) EXPECT_EQ(datev_lodas::record_sort_key(c.id), c.key) << c.id;
}

// The numbers are compared as text, so leading zeros tell clients apart: "00042" and "42" are two
// groups and get two output files.
TEST(EntryHeader, ComparesAndHashesBothNumbersAsWritten) {
  const EntryHeader header{"4711", "00042"};
  EXPECT_EQ(header.display(), "Beraternummer: 4711; Mandantennummer: 00042");
  EXPECT_EQ(header, (EntryHeader{"4711", "00042"}));
  // Equal headers must hash alike, or a lookup of the group would miss it. Nothing is asserted
  // about the hashes of unequal headers, since collisions are allowed.
  EXPECT_EQ(EntryHeader::Hash{}(header), EntryHeader::Hash{}(EntryHeader{"4711", "00042"}));
  EXPECT_NE(header, (EntryHeader{"4711", "42"}));
  EXPECT_NE(header, (EntryHeader{"04711", "00042"}));
  // Joined together, both pairs read "123". They must still differ, so the two fields have to be
  // compared one by one.
  EXPECT_NE((EntryHeader{"1", "23"}), (EntryHeader{"12", "3"}));
}

// A header is a bracketed, non-empty name from the start of a line directly to its line ending.
// The name runs to the first "]", so "[A]]" is no header while "[[A]" has the name "[A". It may
// contain a line feed but no bytes that are not valid UTF-8.
TEST(ExtractSections, FindsHeaderLinesOnly) {
  const struct {
    std::string_view content;
    // Start is the offset of the opening bracket, end the offset just past the line ending. In the
    // first case "[Allgemein]\r\n" fills bytes 0 to 12, so its end is 13; "x\n" takes 13 and 14;
    // the next header starts at 15 and, with 17 bytes, ends at 32. The body of a section lies
    // between one end and the next start.
    std::vector<SectionHeader> headers;
  } cases[] = {
      {"[Allgemein]\r\nx\n[Bewegungsdaten]\n", {{0, 13, "Allgemein"}, {15, 32, "Bewegungsdaten"}}},
      {"vorab\n[A]\n", {{6, 10, "A"}}},
      {"[A] \r\n", {}},  // blank between bracket and line ending
      {"[A]x\n", {}},
      {"[]\r\n", {}},  // empty brackets
      {"[A]]\n", {}},
      {"[[A]\n", {{0, 5, "[A"}}},
      {"x\n[A]", {}},  // no line ending at the end of the file
      {"x\n[A]\r", {}},
      {" [A]\n", {}},    // not at the start of a line
      {"x\r[A]\n", {}},  // a lone carriage return ends no line
      {"[A\nB]\n", {{0, 6, "A\nB"}}},
      {"[Gr\xC3\xBC\xC3\x9F"
       "e]\r\n",
       {{0, 11,
         "Gr\xC3\xBC\xC3\x9F"
         "e"}}},
      {"[Zus\xE4tze]\r\n[B]\r\n", {{11, 16, "B"}}},  // Windows-1252 byte in the name
      {"[A]\n[A]\n", {{0, 4, "A"}, {4, 8, "A"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datev_lodas::extract_sections(c.content), c.headers) << c.content;
  }
}

// Both numbers are searched in the whole text, without regard to sections, line starts or the
// order of the two keys. A key that no digit follows is passed over, so "BeraterNr=" before
// "BeraterNr=0047" does no harm. The digits are kept as written. When both numbers are missing,
// the consultant number is the one reported.
TEST(ParseContent, FindsTheFirstNumbersAnywhere) {
  const struct {
    std::string_view content;
    std::optional<EntryHeader> header;
    // This default fills the cases that expect a header; the loop compares the error in the others
    // alone.
    FormatError::Kind error = FormatError::Kind::IoError;
  } cases[] = {
      {"", {}, FormatError::Kind::BeraternummerNotFound},
      {"MandantenNr=42\r\n", {}, FormatError::Kind::BeraternummerNotFound},
      {"beraternr=1\r\nMandantenNr=42\r\n", {}, FormatError::Kind::BeraternummerNotFound},
      {"BeraterNr=\r\nMandantenNr=42\r\n", {}, FormatError::Kind::BeraternummerNotFound},
      {"BeraterNr=4711\r\n", {}, FormatError::Kind::MandantennummerNotFound},
      {"BeraterNr=4711\r\nMandantenNr=x42\r\n", {}, FormatError::Kind::MandantennummerNotFound},
      {"BeraterNr=\r\nBeraterNr=0047\r\nMandantenNr=00042\r\n", EntryHeader{"0047", "00042"}},
      {"xBeraterNr=12;MandantenNr=34abc", EntryHeader{"12", "34"}},
      {"MandantenNr=2\nBeraterNr=1\nBeraterNr=9\nMandantenNr=8\n", EntryHeader{"1", "2"}},
      {"[Bewegungsdaten]\nBeraterNr=5\n[X]\nMandantenNr=6\n", EntryHeader{"5", "6"}},
      {"\xDC\xFC\xFF BeraterNr=5 \xE4 MandantenNr=6\xE4", EntryHeader{"5", "6"}},
  };
  for (const auto& c : cases) {
    const auto result = datev_lodas::parse_content(c.content);
    if (c.header) {
      // An ASSERT is needed here, as the next line dereferences the result.
      ASSERT_TRUE(result) << c.content;
      EXPECT_EQ(result->first, *c.header) << c.content;
    } else {
      // Calling error() on a result that holds a value is undefined behaviour, so the test has to
      // stop here if the content was accepted against expectation.
      ASSERT_FALSE(result) << c.content;
      EXPECT_EQ(result.error().kind(), c.error) << c.content;
    }
  }
}

// A body is the verbatim stretch from the end of one header line to the start of the next, or to
// the end of the file. Bytes before the first header reach no section, yet the numbers are still
// found there, as the first case shows. A line that only resembles a header stays in the body it
// stands in.
TEST(ParseContent, SplitsTheFileIntoSections) {
  const struct {
    std::string_view label;
    std::string content;
    // Sections of the same name are expected one by one, not joined; joining them is left to the
    // merge. A header directly followed by another gives a section with an empty body rather than
    // none.
    std::vector<DatevSection> sections;
  } cases[] = {
      {"bytes before the first header are dropped, bodies kept verbatim",
       "; Export\r\nBeraterNr=1\r\nMandantenNr=2\r\n[Allgemein]\r\nZiel=LODAS\r\n\r\n"
       "[Bewegungsdaten]\nA\n\nB",
       {raw("Allgemein", "Ziel=LODAS\r\n\r\n"), raw("Bewegungsdaten", "A\n\nB")}},
      {"no header line", "BeraterNr=1 MandantenNr=2\r\n", {}},
      {"a UTF-8 byte-order mark before the first header is no part of it",
       "\xEF\xBB\xBF[Allgemein]\r\nBeraterNr=1\r\nMandantenNr=2\r\n[Bewegungsdaten]\r\n1\r\n",
       {raw("Allgemein", "BeraterNr=1\r\nMandantenNr=2\r\n"), raw("Bewegungsdaten", "1\r\n")}},
      {"a header at the very end without line ending stays in the body",
       with_allgemein("[Bewegungsdaten]\r\n1\r\n[Ende]"),
       {raw("Allgemein", "BeraterNr=4711\r\nMandantenNr=00042\r\n"),
        raw("Bewegungsdaten", "1\r\n[Ende]")}},
      {"blank after the bracket and empty brackets are body lines",
       with_allgemein("[X] \r\n[]\r\n"),
       {raw("Allgemein", "BeraterNr=4711\r\nMandantenNr=00042\r\n[X] \r\n[]\r\n")}},
      {"a name with a byte that is not UTF-8 is no header; later headers still are",
       "[Allgemein]\r\nBeraterNr=1\r\n[Zus\xE4tze]\r\nMandantenNr=2\r\n[Bewegungsdaten]\r\n1\r\n",
       {raw("Allgemein", "BeraterNr=1\r\n[Zus\xE4tze]\r\nMandantenNr=2\r\n"),
        raw("Bewegungsdaten", "1\r\n")}},
      {"only the exact name makes a Satzbeschreibung; same names are all kept",
       with_allgemein(
           "[satzbeschreibung]\r\n10;a\r\n[Satzbeschreibung]\r\n\r\n10;a\r\n"
           "[Satzbeschreibung]\n*c\n20;b\n[Bewegungsdaten]\r\n[Bewegungsdaten]\r\n2\r\n"),
       {raw("Allgemein", "BeraterNr=4711\r\nMandantenNr=00042\r\n"),
        raw("satzbeschreibung", "10;a\r\n"), descriptions({{"10", {}, "10;a"}}),
        descriptions({{"20", {"*c"}, "20;b"}}), raw("Bewegungsdaten", ""),
        raw("Bewegungsdaten", "2\r\n")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.content).sections, c.sections) << c.label;
  }
}

// Lines that start with "*" are collected until the next description takes them; those with no
// description after them, like "*D", are dropped. Blank lines are skipped. The id is the text
// before the first semicolon, blanks kept, or the whole line if it has none.
TEST(ParseDescriptions, KeepsCommentsWithTheNextDescription) {
  const struct {
    // The body of the section alone, without its header line. A line ending may be LF or CR LF,
    // and one carriage return at most is taken off with it: "10;a;\r\r\n" leaves "10;a;\r".
    std::string_view body;
    std::vector<Satzbeschreibung> descriptions;
  } cases[] = {
      {"*A\r\n*B\r\nX;1\r\n*C\r\nY;2\r\n*D\r\n",
       {{"X", {"*A", "*B"}, "X;1"}, {"Y", {"*C"}, "Y;2"}}},
      {"*A\n*B\nX;1\n*C\nY;2\n*D\n", {{"X", {"*A", "*B"}, "X;1"}, {"Y", {"*C"}, "Y;2"}}},
      {"\r\n\n10;a\r\n\r\n", {{"10", {}, "10;a"}}},
      {"10;a\r\n20;b", {{"10", {}, "10;a"}, {"20", {}, "20;b"}}},
      {"10;a;\r\r\n", {{"10", {}, "10;a;\r"}}},  // only one carriage return goes
      {"Lohn", {{"Lohn", {}, "Lohn"}}},
      {";leer\r\n", {{"", {}, ";leer"}}},
      {" 10 ;x", {{" 10 ", {}, " 10 ;x"}}},
      {" *kein Kommentar\r\n", {{" *kein Kommentar", {}, " *kein Kommentar"}}},
      {"*\xDC"
       "berstunden f\xFCr\r\n10;a\r\n",
       {{"10",
         {"*\xDC"
          "berstunden f\xFCr"},
         "10;a"}}},
      {"*nur Kommentar\r\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datev_lodas::parse_descriptions(c.body), c.descriptions) << c.body;
  }
}

// Lines are counted, not records: a blank line between or after records counts too, so
// "1\r\n2\r\n\r\n" gives 3. A last line without an ending counts as one, while nothing after the
// final ending adds no line. Sections under any other spelling of the name give 0.
TEST(CountEntries, CountsTheLinesOfEveryBewegungsdaten) {
  const struct {
    std::string content;
    std::size_t entries;
  } cases[] = {
      {with_allgemein("[Bewegungsdaten]\r\n1\r\n2\r\n\r\n"), 3},
      {with_allgemein("[Bewegungsdaten]\r\n1\r\n2"), 2},  // the merged file ends the last line
      {with_allgemein("[Bewegungsdaten]\r\n1\r"), 1},
      {with_allgemein("[Bewegungsdaten]\n1\n2\n"), 2},
      {with_allgemein("[Bewegungsdaten]\r\n"), 0},
      {with_allgemein("[Bewegungsdaten]\r\n1\r\n[Bewegungsdaten]\r\n2\r\n3"), 3},
      {with_allgemein("[bewegungsdaten]\r\n1\r\n"), 0},
      {with_allgemein("[Satzbeschreibung]\r\n10;a\r\n"), 0},
  };
  std::vector<ParsedFile> files;
  // Grows to 3 + 2 + 1 + 2 + 0 + 3 + 0 + 0 = 11 over the table. The merge and the group below have
  // to arrive at the same 11.
  std::size_t total = 0;
  for (const auto& c : cases) {
    files.push_back(parsed(c.content));
    EXPECT_EQ(datev_lodas::count_entries(files.back()), c.entries) << c.content;
    total += c.entries;
  }
  // As many as the merged file holds.
  EXPECT_EQ(datev_lodas::merge_group(files).entries, total);
  // A group counts each file as it takes it.
  datev_lodas::Group group;
  // The files go in by index, because each has to be matched with the count of its own case.
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(group.add(files[i], "file.txt", "file.txt"), cases[i].entries);
  }
  // This is the overload for a whole group. It must agree with the merge, because the count logged
  // on writing is compared with the counts logged on reading further down.
  EXPECT_EQ(datev_lodas::count_entries(group), total);
}

// The first file supplies the layout. Its first Satzbeschreibung gives way to the descriptions of
// the whole group and its first Bewegungsdaten to the records of the whole group; later sections
// of these two kinds in it disappear. If it lacks one of them, that section goes in next to the
// other, descriptions first, or at the end if both are lacking. A section of another kind is
// written only if the first file has it.
TEST(MergeGroup, LaysOutTheFirstFileWithOneSetOfDescriptionsAndRecords) {
  const struct {
    std::string_view label;
    // In reading order, which decides three things: whose layout is used, whose description of an
    // id wins and in which order the records follow each other.
    std::vector<std::string> files;
    // Line endings are mixed on purpose of the rule: headers and description lines are written
    // anew with CR LF, while records and other bodies keep the endings they came with. One is
    // added only where a body is left open and something follows it or it holds the records.
    std::string merged;
    // Counts the lines of the merged records, blank ones and comments included: "10;x\n\n20;y\n"
    // gives 3.
    std::size_t entries;
  } cases[] = {
      {"one file: CR LF headers, rebuilt descriptions, other bodies verbatim",
       {"; vorab\r\n[Allgemein]\nBeraterNr=1\nMandantenNr=2\n\n[Satzbeschreibung]\r\n\r\n"
        "*Betrag\r\n20;b\r\n*Stunden\r\n10;a\r\n*verwaist\r\n[Bewegungsdaten]\n10;x\n\n20;y\n"},
       "[Allgemein]\r\nBeraterNr=1\nMandantenNr=2\n\n[Satzbeschreibung]\r\n"
       "*Stunden\r\n10;a\r\n*Betrag\r\n20;b\r\n[Bewegungsdaten]\r\n10;x\n\n20;y\n",
       3},
      {"two files: each description once, records one after the other",
       {with_allgemein(
            "[Satzbeschreibung]\r\n10;a\r\n20;b\r\n[Bewegungsdaten]\r\n10;x\r\n20;y\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n20;b\r\n10;a\r\n[Bewegungsdaten]\r\n10;z\r\n")},
       with_allgemein(
           "[Satzbeschreibung]\r\n10;a\r\n20;b\r\n[Bewegungsdaten]\r\n10;x\r\n20;y\r\n10;z\r\n"),
       3},
      {"the first file's description of an id wins, with its comments",
       {with_allgemein("[Satzbeschreibung]\r\n*eins\r\n10;alt\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n*zwei\r\n10;neu\r\n*drei\r\n30;c\r\n")},
       with_allgemein("[Satzbeschreibung]\r\n*eins\r\n10;alt\r\n*drei\r\n30;c\r\n"),
       0},
      {"numbers in numeric order, then the rest as met",
       {with_allgemein("[Satzbeschreibung]\n100;c\nx;n\n10;b\n18446744073709551615;max\n;leer\n"
                       " 10;blank\n9;a\n+7;plus\n18446744073709551614;gross\n")},
       with_allgemein("[Satzbeschreibung]\r\n+7;plus\r\n9;a\r\n10;b\r\n 10;blank\r\n100;c\r\n"
                      "18446744073709551614;gross\r\nx;n\r\n18446744073709551615;max\r\n;leer\r\n"),
       0},
      {"ids are compared byte for byte, across files and sections",
       {with_allgemein("[Satzbeschreibung]\r\n10;a\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n010;b\r\n[Satzbeschreibung]\r\n10;c\r\n5;d\r\n")},
       with_allgemein("[Satzbeschreibung]\r\n5;d\r\n10;a\r\n010;b\r\n"),
       0},
      {"sections of other kinds only later files have are not written",
       {with_allgemein("[Satzbeschreibung]\r\n10;a\r\n[Bewegungsdaten]\r\n1\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n20;b\r\n[Extra]\r\nx\r\n[Bewegungsdaten]\r\n2\r\n")},
       with_allgemein("[Satzbeschreibung]\r\n10;a\r\n20;b\r\n[Bewegungsdaten]\r\n1\r\n2\r\n"),
       2},
      {"a first file without Satzbeschreibung gets the group's right before its Bewegungsdaten",
       {with_allgemein("[Hinweis]\r\nx\r\n[Bewegungsdaten]\r\n1\r\n[Ende]\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n10;a\r\n[Bewegungsdaten]\r\n2\r\n")},
       with_allgemein(
           "[Hinweis]\r\nx\r\n[Satzbeschreibung]\r\n10;a\r\n[Bewegungsdaten]\r\n1\r\n2\r\n"
           "[Ende]\r\n"),
       2},
      {"a first file without Bewegungsdaten gets the group's right after its Satzbeschreibung",
       {with_allgemein("[Satzbeschreibung]\r\n10;a\r\n[Ende]\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n20;b\r\n[Bewegungsdaten]\r\n2\r\n")},
       with_allgemein("[Satzbeschreibung]\r\n10;a\r\n20;b\r\n[Bewegungsdaten]\r\n2\r\n[Ende]\r\n"),
       1},
      {"a first file with neither gets both at its end, descriptions first",
       {with_allgemein("[Ende]\r\n"), with_allgemein("[Bewegungsdaten]\r\n3\r\n"),
        with_allgemein("[Satzbeschreibung]\r\n10;a\r\n")},
       with_allgemein("[Ende]\r\n[Satzbeschreibung]\r\n10;a\r\n[Bewegungsdaten]\r\n3\r\n"),
       1},
      {"a section added after a last body without line end starts a line of its own",
       {with_allgemein("[Ende]\r\nx"), with_allgemein("[Bewegungsdaten]\r\n1\r\n")},
       with_allgemein("[Ende]\r\nx\r\n[Bewegungsdaten]\r\n1\r\n"),
       1},
      {"a first file with Bewegungsdaten before Satzbeschreibung keeps that order",
       {with_allgemein("[Bewegungsdaten]\r\n1\r\n[Satzbeschreibung]\r\n10;a\r\n")},
       with_allgemein("[Bewegungsdaten]\r\n1\r\n[Satzbeschreibung]\r\n10;a\r\n"),
       1},
      {"every exactly named Bewegungsdaten of every file contributes, in reading order",
       {with_allgemein("[Bewegungsdaten]\r\n1\r\n"), with_allgemein("[bewegungsdaten]\r\n2\r\n"),
        with_allgemein("[Bewegungsdaten]\r\n3\r\n[Bewegungsdaten]\r\n4\r\n")},
       with_allgemein("[Bewegungsdaten]\r\n1\r\n3\r\n4\r\n"),
       3},
      {"two sections of a kind in the first file: one of each, in the place of the first",
       {with_allgemein("[Satzbeschreibung]\r\n20;b\r\n[Bewegungsdaten]\r\n1\r\n"
                       "[Satzbeschreibung]\r\n10;a\r\n[Bewegungsdaten]\r\n2\r\n"),
        with_allgemein("[Bewegungsdaten]\r\n3\r\n")},
       with_allgemein("[Satzbeschreibung]\r\n10;a\r\n20;b\r\n[Bewegungsdaten]\r\n1\r\n2\r\n3\r\n"),
       3},
      {"a group of one file without sections gives an empty file",
       {"BeraterNr=4711\r\nMandantenNr=00042\r\n"},
       "",
       0},
      {"a first file without sections: the group's records alone",
       {"BeraterNr=4711\r\nMandantenNr=00042\r\n", with_allgemein("[Bewegungsdaten]\r\n2\r\n")},
       "[Bewegungsdaten]\r\n2\r\n",
       1},
      {"records without a final line feed are closed with CR LF",
       {with_allgemein("[Bewegungsdaten]\r\n1\r\n2"), with_allgemein("[Bewegungsdaten]\r\n"),
        with_allgemein("[Bewegungsdaten]\n3\n4")},
       with_allgemein("[Bewegungsdaten]\r\n1\r\n2\r\n3\n4\r\n"),
       4},
      {"a Windows-1252 body passes unchanged",
       {with_allgemein("[Bewegungsdaten]\r\n*\xDC"
                       "berstunden f\xFCr M\xE4rz\r\n10;1001;12,50;\r\n")},
       with_allgemein("[Bewegungsdaten]\r\n*\xDC"
                      "berstunden f\xFCr M\xE4rz\r\n10;1001;12,50;\r\n"),
       2},
  };
  for (const auto& c : cases) {
    std::vector<ParsedFile> files;
    for (const auto& content : c.files) files.push_back(parsed(content));
    // For the case about numeric order the keys are, as met, 100, MAX, 10, MAX, MAX, 10, 9, 7 and
    // MAX - 1. Sorted, that is 7, 9, 10, 10, 100, MAX - 1 and then the three MAX. The sort has to
    // be stable: "10" stays ahead of " 10", and the last three keep the order x,
    // 18446744073709551615, empty id.
    const auto merged = datev_lodas::merge_group(files);
    EXPECT_EQ(merged.bytes, c.merged) << c.label;
    EXPECT_EQ(merged.entries, c.entries) << c.label;
    // Counted a second time by a helper of the tests from the parsed files, so that the number in
    // the table and the one from the merge are not the only witnesses.
    EXPECT_EQ(merged.entries, test_support::count_entries(files)) << c.label;
  }
}

// Blank lines and lines that start with "*" are no data records and give no id, though
// count_entries counts them. The id is cut exactly as for descriptions, blanks and a spare
// carriage return kept, since the two are matched byte for byte.
TEST(DataRecordIds, TakesEachRecordLineUpToItsFirstSemicolon) {
  const struct {
    std::string_view records;
    std::vector<std::string_view> ids;
  } cases[] = {
      {"10;1001;12,50;\r\n20;1002;\r\n", {"10", "20"}},
      {"10;a\n\r\n\n*10;Kommentar\r\n 10;b\n", {"10", " 10"}},
      {"10\r\n;leer\r\n30;ohne Zeilenende", {"10", "", "30"}},
      {"10\r\r\n", {"10\r"}},  // only one carriage return goes
      {"S\xE4tze;1\r\n", {"S\xE4tze"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datev_lodas::data_record_ids(c.records), c.ids) << c.records;
  }
}

// The records a reading thread finds in a file are what its group holds of
// it once the file is in: each whole data record at its offset in that
// file's anchor, which the history compares where two hashes meet; a part of
// a record, another file's anchor or one beyond the group are not.
TEST(DatevLodas, AGroupHoldsEachDataRecordOfItsFilesWhole) {
  // The first file has its records in two sections, with a "Stammdaten" between them whose line
  // looks like a record but must not be taken. The second file's record is the first file's first
  // one without its last character, so that a comparison that ignores the length would be caught.
  const std::string contents[] = {
      with_allgemein("[Bewegungsdaten]\r\n10;1001;12,50\r\n*Kommentar\r\n\r\n20;1002\n"
                     "[Stammdaten]\r\n10;nicht hier\r\n[Bewegungsdaten]\r\n30;ohne Ende"),
      with_allgemein("[Bewegungsdaten]\r\n10;1001;12,5\r\n"),
  };
  datev_lodas::Group group;
  std::vector<std::vector<pipeline::Record>> records;
  for (const auto& content : contents) {
    auto prepared = DatevLodas::prepare_file("LODAS.txt", content);
    ASSERT_TRUE(prepared) << content;
    // Asked before the file is added: the anchor is the place the next file will get, 0 for the
    // first and 1 for the second. Asked after add, it would belong to the file after that.
    EXPECT_EQ(group.next_anchor(), records.size());
    // Kept aside in the order of the anchors, so that records[anchor] below are the records of the
    // file at that anchor.
    records.push_back(std::move(prepared->records));
    group.add(std::move(prepared->file), "LODAS.txt", "LODAS.txt");
  }
  std::vector<std::string_view> bytes;
  for (const auto& record : records[0]) bytes.push_back(record.bytes);
  // Neither the line endings nor the comment and the blank line are part of a record, and the last
  // one counts though its line is not ended.
  EXPECT_EQ(bytes, (std::vector<std::string_view>{"10;1001;12,50", "20;1002", "30;ohne Ende"}));
  for (std::size_t anchor = 0; anchor < records.size(); ++anchor) {
    for (const auto& record : records[anchor]) {
      EXPECT_EQ(record.hash, pipeline::hash_of_record(record.bytes));
      EXPECT_TRUE(group.holds(anchor, record.offset, record.bytes)) << record.bytes;
      // The same offset with the first byte cut off, so "0;1001;12,50" is compared at a place
      // where "10;1001;12,50" stands.
      EXPECT_FALSE(group.holds(anchor, record.offset, record.bytes.substr(1))) << record.bytes;
      // With two files, 1 - anchor is the other one: 0 gives 1 and 1 gives 0. A record's offset
      // means something only together with its own anchor.
      EXPECT_FALSE(group.holds(1 - anchor, record.offset, record.bytes)) << record.bytes;
      // The group has the anchors 0 and 1. For 2 the answer has to be a plain no, not an access
      // beyond its files.
      EXPECT_FALSE(group.holds(2, record.offset, record.bytes)) << record.bytes;
    }
  }
  // "10;1001;12,5" is the start of the first file's first record, not it.
  EXPECT_FALSE(group.holds(0, records[0][0].offset, records[1][0].bytes));
}

// These entries carry the dot, unlike the extension a converter keeps for its output, which is set
// as "csv" or "txt" further down.
TEST(DatevLodas, TakesCsvAndTxtFiles) {
  EXPECT_EQ(DatevLodas::FILE_EXTENSIONS[0], ".csv");
  EXPECT_EQ(DatevLodas::FILE_EXTENSIONS[1], ".txt");
}

// A file that cannot be used does not fail the pass: read_files still succeeds, logs a warning and
// goes on to the statistics. The skipped file is still counted among the files read, hence "a
// total of 1 files" beside 0 entries and 0 groups.
TEST(DatevLodas, MissingNumbersSkipTheFileWithAWarning) {
  const struct {
    std::string_view content;
    std::string_view warning;
  } cases[] = {
      {"", "    Error while reading file, skipping it: Beraternummer not found"},
      {"[Allgemein]\r\nMandantenNr=42\r\n",
       "    Error while reading file, skipping it: Beraternummer not found"},
      {"[Allgemein]\r\nBeraterNr=4711\r\n",
       "    Error while reading file, skipping it: Mandantennummer not found"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "Lohn.txt", c.content);
    // read_files is given no path here, so the folder with Lohn.txt has to be the working
    // directory before it runs.
    ScopedWorkingDir working_dir(dir.path());
    LogCapture log;
    DatevLodas lodas;
    ASSERT_TRUE(lodas.read_files());
    EXPECT_TRUE(lodas.entries().empty());
    // A refused file leaves no extension behind, so it has no say in what the output would be
    // called.
    EXPECT_EQ(lodas.file_extension(), std::nullopt);
    const std::vector<test_support::LoggedMessage> expected{
        {spdlog::level::info, "#### Reading files:"},
        {spdlog::level::info, "Reading file Lohn.txt"},
        {spdlog::level::warn, std::string(c.warning)},
        {spdlog::level::info, "Reading files finished; read a total of 1 files"},
        {spdlog::level::info, "#### Statistics:"},
        {spdlog::level::info, "Found a total of 0 entries"},
        {spdlog::level::info, "Found a total of 0 groups"},
    };
    // Compares the levels as well as the texts: the skipped file must come as a warning among
    // lines of plain information.
    EXPECT_EQ(log.messages(), expected) << c.content;
  }
}

// The files a.txt and c.txt belong together although they state the two numbers in opposite order.
// File b.csv has "42" instead of "00042" and forms a group of its own, even though it holds no
// section at all and counts 0 entries.
TEST(DatevLodas, GroupsFilesByBothNumbersInTheOrderParsed) {
  TempDir dir;
  const struct {
    std::string name;
    std::string content;
  } files[] = {
      {"a.txt", "BeraterNr=4711\r\nMandantenNr=00042\r\n[Bewegungsdaten]\r\n1\r\n2\r\n"},
      {"b.csv", "BeraterNr=4711\r\nMandantenNr=42\r\n"},
      {"c.txt", "MandantenNr=00042\r\nBeraterNr=4711\r\n[Bewegungsdaten]\r\n3\r\n"},
  };
  LogCapture log;
  DatevLodas lodas;
  for (const auto& file : files) {
    write_file(dir / file.name, file.content);
    ASSERT_TRUE(test_support::parse_file(lodas, dir / file.name)) << file.name;
  }
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"    Found 2 entries", "    Found 0 entries",
                                                   "    Found 1 entries"}));
  ASSERT_EQ(lodas.entries().size(), 2u);
  const auto* group = lodas.entries().find({"4711", "00042"});
  // The pointer is null when the group is missing, and the lines below go through it.
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->files().size(), 2u);
  // The group keeps its files in the order parsed. Its second one is the third of the table, since
  // b.csv went elsewhere.
  EXPECT_EQ(group->files()[0], parsed(files[0].content));
  EXPECT_EQ(group->files()[1], parsed(files[2].content));
  EXPECT_EQ(datev_lodas::count_entries(*group), 3u);
  EXPECT_NE(lodas.entries().find({"4711", "42"}), nullptr);
}

// The error of the file system stays attached as the source of the IoError, so that a caller can
// tell a missing file from other trouble. No empty group may be left behind, or the writing pass
// would have something to write.
TEST(DatevLodas, AnUnreadableFileIsAnIoErrorAndAddsNothing) {
  TempDir dir;
  DatevLodas lodas;
  const auto result = test_support::parse_file(lodas, dir / "fehlt.txt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), FormatError::Kind::IoError);
  ASSERT_NE(result.error().source(), nullptr);
  EXPECT_EQ(result.error().source()->kind(), system::ErrorKind::NotFound);
  EXPECT_TRUE(lodas.entries().empty());
}

// A file of consultant 4711 and client 00042 with these record descriptions
// and data records, all lines ended by CR LF.
std::string lodas_file(const std::vector<std::string>& descriptions,
                       const std::vector<std::string>& records) {
  // The header is written even if `descriptions` is empty. That matters: a file with an empty
  // Satzbeschreibung describes nothing and is refused once its records use an id, whereas a file
  // without the section borrows the group's descriptions. Cases of the second sort are built with
  // with_allgemein.
  std::string content = with_allgemein("[Satzbeschreibung]\r\n");
  for (const auto& line : descriptions) content += line + "\r\n";
  content += "[Bewegungsdaten]\r\n";
  for (const auto& line : records) content += line + "\r\n";
  return content;
}

using test_support::BETRAG;
using test_support::BETRAG_ANDERS;
using test_support::STUNDEN;
using test_support::STUNDEN_ANDERS;

// Files of consultant 4711 and client 00042 in each shape of header and
// record line: the entries found and the warnings given after them. Lines
// 1 to 5 are the head: the numbers and one record description, id 1.
TEST(LodasStrayLines, NamesHeadersThatAreNoneAndRecordsInNoSectionOfRecords) {
  const std::string head = with_allgemein("[Satzbeschreibung]\r\n" + STUNDEN + "\r\n");
  // Its id 1 is described in the head, and this is what makes the line count as a record when it
  // turns up in the wrong section. A line such as "2;nicht beschrieben" passes in silence, because
  // the file has no description 2.
  const std::string record = "1;01/2024;1001;1200;1;12,50;";
  const std::string line = "    Line 6 of a.txt is not read as the section header it looks like ";
  const std::string blank = line + R"((blank after "]"): )";
  const std::string no_line_end = line + "(no line end after it): ";
  const std::string outside =
      " lines of a.txt look like records but stand in no section of records: ";
  const struct {
    std::string content;
    // Drops to 0 when the header is not accepted: the lines after it then belong to the section
    // before it and are no longer counted as records.
    std::size_t entries;
    // In the order logged, after the "Found" line. A blank after the bracket is reported ahead of
    // a missing line end: "[Bewegungsdaten] " as the last line gets the former. Of "\r\r\n" the
    // second carriage return belongs to the line end and the first counts as the blank, while a
    // single "\r" at the end of the file is a missing line end.
    std::vector<std::string> warnings;
  } cases[] = {
      {head + "[Bewegungsdaten]\r\n" + record + "\r\n", 1, {}},
      {head + "[Bewegungsdaten]\n" + record, 1, {}},
      // A blank between "]" and the line end: the records stay in the
      // section before, here as descriptions.
      {head + "[Bewegungsdaten] \r\n" + record + "\r\n", 0, {blank + R"("[Bewegungsdaten] ")"}},
      {head + "[Bewegungsdaten]\t\n" + record + "\r\n", 0, {blank + R"("[Bewegungsdaten]\t")"}},
      {head + "[Bewegungsdaten]\r\r\n" + record + "\r\n", 0, {blank + R"("[Bewegungsdaten]\r")"}},
      {head + "[Lohnarten] \r\n", 0, {blank + R"("[Lohnarten] ")"}},
      // A known section's name in other letter case heads a section the
      // merge does not know.
      {head + "[BEWEGUNGSDATEN]\r\n" + record + "\r\n",
       0,
       {line + R"((other letter case than [Bewegungsdaten]): "[BEWEGUNGSDATEN]")",
        "    1" + outside + "line 7 \"" + record + "\""}},
      {head + "[satzbeschreibung]\r\n" + BETRAG + "\r\n",
       0,
       {line + R"((other letter case than [Satzbeschreibung]): "[satzbeschreibung]")"}},
      // A header on the last line, without a line end.
      {head + "[Bewegungsdaten]", 0, {no_line_end + R"("[Bewegungsdaten]")"}},
      {head + "[Bewegungsdaten]\r", 0, {no_line_end + R"("[Bewegungsdaten]")"}},
      {head + "[Bewegungsdaten] ", 0, {blank + R"("[Bewegungsdaten] ")"}},
      // Records in a section the merge does not know.
      {head + "[Bewegungsdaten ]\r\n" + record + "\r\n" + record + "\r\n",
       0,
       {"    2" + outside + "line 7 \"" + record + "\", line 8 \"" + record + "\""}},
      // Silent: the sections the merge knows, lines that are no records,
      // and what is no header shape at all.
      {head + "[Stammdaten]\r\n1;Meier;Anna\r\n[Bewegungsdaten]\r\n" + record + "\r\n", 1, {}},
      {head + "[Hinweise]\r\n*1;Kommentar\r\n\r\nText;mit Semikolon\r\n2;nicht beschrieben\r\n"
              "[Notiz] zu Januar\r\n",
       0,
       {}},
      {head + "[] \r\n[Bewegungsdaten]x\r\n [Bewegungsdaten]\r\n", 0, {}},
      {head + "[Zus\xE4tze] \r\n", 0, {}},  // a name the header pattern cannot read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    LogCapture log;
    DatevLodas lodas;
    // The counter goes on over all cases, so its value is noted first and just the difference
    // compared at the end.
    const std::size_t problems = log::problems_reported();
    write_file(dir / "a.txt", c.content);
    ASSERT_TRUE(test_support::parse_file(lodas, dir / "a.txt"));
    std::vector<std::string> expected{fmt::format("    Found {} entries", c.entries)};
    expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(log.texts(), expected);
    // Each is a warning, which keeps a double-clicked window open.
    EXPECT_EQ(log::problems_reported() - problems, c.warnings.size());
  }
}

// Records before the first header, in a file that describes none: a line
// whose first field is a number and that has a ';' looks like a record.
// Each header line is named with its own line number, in file order.
TEST(LodasStrayLines, CountsLinesInTheFileAndLooksBeforeTheFirstHeader) {
  // The search gets the bytes as well as the parsed file, because the sections leave out what
  // stands before the first header, and records there have to be found too.
  const auto stray_lines = [](std::string_view content) {
    const auto parsed = datev_lodas::parse_content(content);
    EXPECT_TRUE(parsed);
    return datev_lodas::find_stray_lines(content, parsed->second);
  };
  const auto records = stray_lines(
      "1;01/2024;1001\r\nBeraterNr=4711\r\nMandantenNr=42\r\n 20 ;x\r\nx;1\r\n20\r\n"
      "[Allgemein]\r\n1;2\r\n[Bewegungsdaten]\r\n1;2\r\n[Summen]\r\n3;4\r\n5;6\r\n");
  EXPECT_TRUE(records.headers.empty());
  EXPECT_EQ(records.records.count(), 4u);
  EXPECT_EQ(records.records.first(),
            (std::vector<NumberedLine>{{1, "1;01/2024;1001"}, {4, " 20 ;x"}, {12, "3;4"}}));

  const auto headers = stray_lines(
      "\xEF\xBB\xBF[Allgemein] \r\nBeraterNr=4711\r\nMandantenNr=42\r\n[ALLGEMEIN]\r\n"
      "[A\nB]\r\n[Satzbeschreibung] \r\n[Bewegungsdaten]\r\n[Bewegungsdaten]\r\n[bewegungsdaten]");
  // One fault is named per header. The last line has both another letter case and no line end, and
  // the missing line end is the one reported. The known name is filled in for a fault of letter
  // case and left empty for the others.
  EXPECT_EQ(headers.headers,
            (std::vector<StrayHeader>{
                {{1, "[Allgemein] "}, HeaderFault::BlankAfterBracket, {}},
                {{4, "[ALLGEMEIN]"}, HeaderFault::OtherLetterCase, datev_lodas::ALLGEMEIN},
                {{7, "[Satzbeschreibung] "}, HeaderFault::BlankAfterBracket, {}},
                {{10, "[bewegungsdaten]"}, HeaderFault::NoLineEnd, {}},
            }));
  EXPECT_TRUE(headers.records.empty());
}

// Files read one after the other into one converter, and what the log says
// of each.
struct ReadingCase {
  // Names the case in failure messages; the loop at the end of the settings test also uses its
  // beginning to leave one case out.
  std::string_view label;
  std::vector<std::string> files;  // read in this order as a.txt, b.txt, c.txt
  // The parse message or warning of each, then the warning of each file set
  // apart once the group is decided.
  std::vector<std::string> log;
};

// The files of `files` read in the order of `order`, each named by its
// place in `files` (a.txt, b.txt, ...), and the group decided: the log, and
// the files the group keeps, in their order.
struct Reading {
  std::vector<std::string> log;
  std::vector<ParsedFile> kept;
};
// A file is named by its place in `files`, not by its turn. With the order {1, 0}, b.txt is read
// first and a.txt second, each with the same content as before, so warnings from both orders can
// be compared by name.
Reading read_in_order(const std::vector<std::string>& files,
                      const std::vector<std::size_t>& order) {
  TempDir dir;
  LogCapture log;
  DatevLodas lodas;
  for (const std::size_t i : order) {
    const fs::path path = dir / (std::string(1, static_cast<char>('a' + i)) + ".txt");
    write_file(path, files[i]);
    // parse_file hands the error back without logging it. Passing it to warn_skipped_file gives
    // the log line the cases expect, and the loop goes on to the next file.
    if (auto result = test_support::parse_file(lodas, path); !result) {
      warn_skipped_file(result.error());
    }
  }
  // Has to follow the last file, because which settings hold depends on all files of the group.
  // The callback supplies the name used in the warnings; the bare file name keeps the temporary
  // folder's path out of the expected texts.
  lodas.decide_groups([](const fs::path& path) { return path.filename().string(); });
  const auto* group = lodas.entries().find({"4711", "00042"});
  // The log is read after the group is decided, so that it includes the warnings for files set
  // apart. There is no group if every file was refused, as in the case of a single file with an
  // empty Satzbeschreibung.
  return {log.texts(), group == nullptr ? std::vector<ParsedFile>{} : group->files()};
}

// Reads the case's files and checks the log and that the group holds the
// files not named in a warning alone.
void check_reading(const ReadingCase& c) {
  // Filled with 0, 1, 2 and so on: the files are read as the case lists them. The use of c.log[i]
  // below depends on it.
  std::vector<std::size_t> order(c.files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const Reading reading = read_in_order(c.files, order);
  EXPECT_EQ(reading.log, c.log) << c.label;
  // Worked out from the expected log rather than listed in each case: a file stays out if a
  // warning names it or if its own line is a refusal.
  std::vector<ParsedFile> kept;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
    // Looks through the whole log, since the warnings for files set apart follow after the lines
    // of all files. The comma after the name keeps the match to the full file name.
    const bool named = std::any_of(c.log.begin(), c.log.end(), [&](const std::string& line) {
      return line.starts_with("    Error while reading file " + name + ",");
    });
    // Line i belongs to file i, because each file of these cases gives exactly one line while it
    // is read. A case whose file logged a further warning would shift the lines and break this.
    const bool refused = c.log[i].starts_with("    Error while reading file, skipping it");
    if (!named && !refused) kept.push_back(parsed(c.files[i]));
  }
  // The merged file is then that of the kept files alone.
  EXPECT_EQ(reading.kept, kept) << c.label;
}

// The beginning of the warning for a file refused while it is parsed, which does not name the
// file. The warning for one set apart later does name it, and check_reading tells the two apart by
// that.
const std::string SKIPPING = "    Error while reading file, skipping it: ";

// A file is refused when one of its data records uses an id that the file describes with another
// line than the group does. The comments above a description and the line endings play no part. A
// differing description that no record uses is harmless: the file is merged and the group's
// description stays.
TEST(DatevLodas, SkipsAFileThatDescribesAUsedRecordIdOtherwise) {
  const std::string& skipping = SKIPPING;
  // The case of the skipped file's descriptions, step by step: a brings id 2; b brings id 1 but
  // describes 2 otherwise and is refused whole; c then brings another description for id 1 and is
  // accepted, since b's was not kept. Where several ids differ, the order of the records picks the
  // one named, so 2 comes before 1 in the case after it.
  const ReadingCase cases[] = {
      {"the same description in both files: merged",
       {lodas_file({STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN}, {"1;01/2024;1002;1200;1;8,00;"})},
       {"    Found 1 entries", "    Found 1 entries"}},
      {"the same line with other comments and line endings: merged",
       {lodas_file({"*Stunden", STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}),
        with_allgemein("[Satzbeschreibung]\n*andere Stunden\n" + STUNDEN +
                       "\n[Bewegungsdaten]\n1;01/2024;1002;1200;1;8,00;\n")},
       {"    Found 1 entries", "    Found 1 entries"}},
      {"described otherwise and used: skipped",
       {lodas_file({STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1002;"})},
       {"    Found 1 entries", skipping + "Satzbeschreibung 1 differs from the one in a.txt"}},
      {"described otherwise but not used: merged, the first description wins",
       {lodas_file({STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN_ANDERS, BETRAG}, {"2;1002;2000;150,00;"})},
       {"    Found 1 entries", "    Found 1 entries"}},
      {"the first file's data need not use the id",
       {lodas_file({STUNDEN, BETRAG}, {"2;1001;2000;150,00;"}),
        lodas_file({STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1002;"})},
       {"    Found 1 entries", skipping + "Satzbeschreibung 1 differs from the one in a.txt"}},
      {"like the second kept description, not the first: skipped",
       {lodas_file({STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN_ANDERS, BETRAG}, {"2;1002;2000;150,00;"}),
        lodas_file({STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1003;"})},
       {"    Found 1 entries", "    Found 1 entries",
        skipping + "Satzbeschreibung 1 differs from the one in a.txt"}},
      {"a skipped file's descriptions are not kept",
       {lodas_file({BETRAG}, {"2;1001;2000;150,00;"}),
        lodas_file({STUNDEN, BETRAG_ANDERS},
                   {"1;01/2024;1002;1200;1;8,00;", "2;150,00;2000;1002;"}),
        lodas_file({STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1003;"})},
       {"    Found 1 entries", skipping + "Satzbeschreibung 2 differs from the one in a.txt",
        "    Found 1 entries"}},
      {"the first record whose id differs is named",
       {lodas_file({STUNDEN, BETRAG}, {}),
        lodas_file({STUNDEN_ANDERS, BETRAG_ANDERS},
                   {"*Betr\xE4ge", "2;150,00;2000;1002;", "1;01/2024;8,00;1;1200;1002;"})},
       {"    Found 0 entries", skipping + "Satzbeschreibung 2 differs from the one in a.txt"}},
      {"ids 10 and ' 10' differ",
       {lodas_file({"10;u_lod_bwd_buchung_standard;pnr#bwd;bs_wert_butab#bwd;"},
                   {"10;1001;12,50;"}),
        lodas_file({" 10;u_lod_bwd_buchung_standard;bs_wert_butab#bwd;pnr#bwd;"},
                   {" 10;8,00;1002;"})},
       {"    Found 1 entries", "    Found 1 entries"}},
      {"a Windows-1252 byte in the id is shown as U+FFFD",
       {lodas_file({"Zuschl\xE4ge;u_lod_bwd_buchung_standard;pnr#bwd;bs_wert_butab#bwd;"},
                   {"Zuschl\xE4ge;1001;25,00;"}),
        lodas_file({"Zuschl\xE4ge;u_lod_bwd_buchung_standard;bs_wert_butab#bwd;pnr#bwd;"},
                   {"Zuschl\xE4ge;25,00;1002;"})},
       {"    Found 1 entries",
        skipping + "Satzbeschreibung Zuschl\xEF\xBF\xBDge differs from the one in a.txt"}},
  };
  for (const auto& c : cases) check_reading(c);
}

// A file with a Satzbeschreibung must describe each id its data records use, even if the group
// already knows that id. This is checked before the comparison with the group and applies to the
// first file as well; if that one is refused, the next file starts the group.
TEST(DatevLodas, SkipsAFileWhoseRecordsUseAnIdItDoesNotDescribe) {
  const std::string& skipping = SKIPPING;
  // In the case about blank lines the first file counts 3 entries, as the comment and the blank
  // line count too. The warning for its second file shows two blanks before the 1 because the id
  // is " 1", blank included.
  const ReadingCase cases[] = {
      {"renumbered description, records left as they were: skipped, not put under a's layout",
       {lodas_file({STUNDEN}, {"1;01.01.2024;1001;1200;1;12,50;"}),
        lodas_file({BETRAG}, {"1;01.01.2024;1002;1200;1;150,00;"})},
       {"    Found 1 entries", skipping + "Satzbeschreibung 1 not found"}},
      {"the first file of a group is checked too",
       {lodas_file({BETRAG}, {"2;1001;2000;150,00;", "1;01.01.2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN}, {"1;01.01.2024;1002;1200;1;8,00;"})},
       {skipping + "Satzbeschreibung 1 not found", "    Found 1 entries"}},
      {"an empty Satzbeschreibung section describes nothing",
       {lodas_file({}, {"1;01.01.2024;1001;1200;1;12,50;"})},
       {skipping + "Satzbeschreibung 1 not found"}},
      {"no Satzbeschreibung section: the records take the group's descriptions",
       {lodas_file({STUNDEN}, {"1;01.01.2024;1001;1200;1;12,50;"}),
        with_allgemein("[Bewegungsdaten]\r\n1;01.01.2024;1002;1200;1;8,00;\r\n")},
       {"    Found 1 entries", "    Found 1 entries"}},
      {"comment and blank lines need no description; ids compare byte for byte",
       {lodas_file({STUNDEN}, {"*Stunden", "", "1;01.01.2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN},
                   {"1;01.01.2024;1002;1200;1;8,00;", " 1;01.01.2024;1003;1200;1;4,00;"})},
       {"    Found 3 entries", skipping + "Satzbeschreibung  1 not found"}},
      {"its own undescribed id is named before a differing description",
       {lodas_file({STUNDEN}, {"1;01.01.2024;1001;1200;1;12,50;"}),
        lodas_file({STUNDEN_ANDERS}, {"1;01.01.2024;8,00;1;1200;1002;", "2;1002;2000;150,00;"})},
       {"    Found 1 entries", skipping + "Satzbeschreibung 2 not found"}},
  };
  for (const auto& c : cases) check_reading(c);
}

// Januar.txt has no records, yet its description already binds the group. The second file
// conflicts with it because its record uses id 1.
TEST(DatevLodas, AConflictIsAFormatErrorOfItsOwn) {
  TempDir dir;
  DatevLodas lodas;
  write_file(dir / "Januar.txt", lodas_file({STUNDEN}, {}));
  write_file(dir / "Februar.txt", lodas_file({STUNDEN_ANDERS}, {"1;01/2024;8,00;1;1200;1002;"}));
  ASSERT_TRUE(test_support::parse_file(lodas, dir / "Januar.txt"));
  const auto result = test_support::parse_file(lodas, dir / "Februar.txt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), FormatError::Kind::SatzbeschreibungDiffers);
  // The other file is named without its folder, although parse_file was given the full path.
  EXPECT_EQ(result.error().display(), "Satzbeschreibung 1 differs from the one in Januar.txt");
  // The refused file left no trace in the group, which still holds Januar.txt alone.
  EXPECT_EQ(lodas.entries().find({"4711", "00042"})->files().size(), 1u);
}

// The numbers of consultant 4711 and client 00042 in an "Allgemein" section
// with the given lines after them, each ended by CR LF.
std::string allgemein(const std::vector<std::string>& lines) {
  // Ends after the last setting, so what a caller appends must start with a header line to become
  // a section. Unlike with_allgemein, this allows settings behind the two numbers; with no lines,
  // both give the same bytes.
  std::string section = std::string(ALLGEMEIN);
  for (const auto& line : lines) section += line + "\r\n";
  return section;
}

// Files read one after the other into one converter and then written: what
// the log says of each, the merged file, and that its "Wrote" line gives as
// many entries as the "Found" lines of the files merged.
struct MergeCase {
  std::string_view label;
  std::vector<std::string> files;  // read in this order as a.txt, b.txt, c.txt
  std::vector<std::string> log;    // the parse message or warning of each
  // The exact bytes of the one output file, line endings included.
  std::string merged;
};

// Reads the files of one group, then writes, and ties the two halves together: the entries the log
// found must equal the entries it says it wrote. A record lost or doubled by the merge would show
// there as well as in the bytes.
void check_merge(const MergeCase& c) {
  TempDir dir;
  LogCapture log;
  DatevLodas lodas;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    // The inputs go into a subfolder, so that the output in the folder above cannot be mistaken
    // for one of them.
    const fs::path path = dir / "input" / (std::string(1, static_cast<char>('a' + i)) + ".txt");
    write_file(path, c.files[i]);
    if (auto result = test_support::parse_file(lodas, path); !result)
      warn_skipped_file(result.error());
  }
  EXPECT_EQ(log.texts(), c.log) << c.label;
  std::size_t found = 0;
  for (const auto& text : log.texts()) {
    // "    Found " is 10 characters long, and stoul stops at the blank after the number: "
    // Found 2 entries" adds 2. Refusals do not start this way and add nothing.
    if (text.starts_with("    Found ")) found += std::stoul(text.substr(10));
  }
  // The "Found" lines had to be added up before this; from here on the log holds the writing pass
  // alone.
  log.clear();
  // Set by hand because the files came in one by one through parse_file. It fixes the output's
  // ending, which the expected log and file name below contain.
  FormatConverterTestPeer::set_file_extension(lodas, "txt");
  ScopedWorkingDir working_dir(dir.path());
  ASSERT_TRUE(lodas.write_files()) << c.label;
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "#### Writing files:", "Writing to file Zusammenfassung_4711_00042.txt",
                "    Wrote " + std::to_string(found) + " entries"}))
      << c.label;
  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00042.txt"), c.merged) << c.label;
}

// Every data record of every file once, in reading order, and one set of
// descriptions wherever any file has some, whatever the first file holds.
TEST(DatevLodas, MergesEveryRecordAndEveryDescriptionOnce) {
  // Each file starts with the same settings, so the cases differ in their sections alone and no
  // file is turned away for its settings.
  const std::string head = allgemein({"Ziel=LODAS"});
  const std::string describe_10 = "[Satzbeschreibung]\r\n10;x;\r\n";
  const std::string stunden_10 =
      "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;bs_nr#bwd;"
      "bs_wert_butab#bwd;";
  // The case with two record sections in a later file shows most rules at once: the counts are 1,
  // 2 and 1; "10;3;" has no line end and gets CR LF before "10;4;" follows; and the "Hinweis"
  // between the two sections is not written, because the first file has none.
  const MergeCase cases[] = {
      {"descriptions-only first file: the records of the second follow its descriptions",
       {head + describe_10, head + describe_10 + "[Bewegungsdaten]\r\n10;1;2;\r\n"},
       {"    Found 0 entries", "    Found 1 entries"},
       head + describe_10 + "[Bewegungsdaten]\r\n10;1;2;\r\n"},
      {"a Nachtrag before the month's file: the month's descriptions before all records",
       {head + "[Bewegungsdaten]\r\n10;01.01.2024;1005;1200;1;4,00;\r\n",
        head + "[Satzbeschreibung]\r\n*Stunden\r\n" + stunden_10 +
            "\r\n[Bewegungsdaten]\r\n10;01.01.2024;1001;1200;1;160,00;\r\n"},
       {"    Found 1 entries", "    Found 1 entries"},
       head + "[Satzbeschreibung]\r\n*Stunden\r\n" + stunden_10 +
           "\r\n[Bewegungsdaten]\r\n10;01.01.2024;1005;1200;1;4,00;\r\n"
           "10;01.01.2024;1001;1200;1;160,00;\r\n"},
      {"records-only files, no descriptions anywhere: none are made up",
       {head + "[Bewegungsdaten]\r\n10;1;\r\n", head + "[Bewegungsdaten]\r\n10;2;\r\n"},
       {"    Found 1 entries", "    Found 1 entries"},
       head + "[Bewegungsdaten]\r\n10;1;\r\n10;2;\r\n"},
      {"a file appended to: both of its record sections, once",
       {head + "[Bewegungsdaten]\r\na\r\n[Bewegungsdaten]\r\nb\r\nc\r\n"},
       {"    Found 3 entries"},
       head + "[Bewegungsdaten]\r\na\r\nb\r\nc\r\n"},
      {"two record sections in the first file, then a file with one",
       {head + describe_10 + "[Bewegungsdaten]\r\n10;1;\r\n[Bewegungsdaten]\r\n10;2;\r\n",
        head + describe_10 + "[Bewegungsdaten]\r\n10;3;\r\n"},
       {"    Found 2 entries", "    Found 1 entries"},
       head + describe_10 + "[Bewegungsdaten]\r\n10;1;\r\n10;2;\r\n10;3;\r\n"},
      {"two record sections in a later file, the second without a last line end",
       {head + describe_10 + "[Bewegungsdaten]\r\n10;1;\r\n",
        head + "[Bewegungsdaten]\r\n10;2;\r\n[Hinweis]\r\nx\r\n[Bewegungsdaten]\r\n10;3;",
        head + "[Bewegungsdaten]\r\n10;4;\r\n"},
       {"    Found 1 entries", "    Found 2 entries", "    Found 1 entries"},
       head + describe_10 + "[Bewegungsdaten]\r\n10;1;\r\n10;2;\r\n10;3;\r\n10;4;\r\n"},
      {"two description sections in the first file: each description once",
       {head + "[Satzbeschreibung]\r\n20;y;\r\n[Satzbeschreibung]\r\n10;x;\r\n20;y;\r\n"
               "[Bewegungsdaten]\r\n10;1;\r\n",
        head + describe_10 + "[Bewegungsdaten]\r\n10;2;\r\n"},
       {"    Found 1 entries", "    Found 1 entries"},
       head + "[Satzbeschreibung]\r\n10;x;\r\n20;y;\r\n[Bewegungsdaten]\r\n10;1;\r\n10;2;\r\n"},
      {"only the third file has descriptions",
       {head + "[Bewegungsdaten]\r\n10;1;\r\n", head + "[Bewegungsdaten]\r\n10;2;\r\n",
        head + "[Satzbeschreibung]\r\n10;x;\r\n20;y;\r\n[Bewegungsdaten]\r\n20;3;\r\n"},
       {"    Found 1 entries", "    Found 1 entries", "    Found 1 entries"},
       head + "[Satzbeschreibung]\r\n10;x;\r\n20;y;\r\n[Bewegungsdaten]\r\n10;1;\r\n10;2;\r\n"
              "20;3;\r\n"},
      {"a first file of settings alone",
       {head, head + describe_10 + "[Bewegungsdaten]\r\n10;1;\r\n"},
       {"    Found 0 entries", "    Found 1 entries"},
       head + describe_10 + "[Bewegungsdaten]\r\n10;1;\r\n"},
  };
  for (const auto& c : cases) check_merge(c);
}

// A file is never merged when its records would be read under another
// setting of "Allgemein" than its own: the merged file carries the first
// file's.
TEST(DatevLodas, SetsApartTheFilesWhoseRecordsTheGroupsSettingsWouldReadOtherwise) {
  // These keys, apart from Ziel and Version_SST, affect how a record is read and are compared
  // between files. Stringbegrenzer is compared as well and is left out here, so that a case can
  // add it.
  const std::vector<std::string> usual{"Ziel=LODAS",         "Version_SST=1.0",
                                       "Kommentarzeichen=*", "Feldtrennzeichen=;",
                                       "Zahlenkomma=,",      "Datumsformat=TT.MM.JJJJ"};
  const auto with = [&](std::vector<std::string> lines, std::string_view rest) {
    return allgemein(lines) + std::string(rest);
  };
  // Appends, so for a key that is already present the new line comes second. The case with two
  // Zahlenkomma lines uses that: the first value counts and the file is merged.
  const auto usual_and = [&](std::string line) {
    auto lines = usual;
    lines.push_back(std::move(line));
    return lines;
  };
  // A missing setting sets a file apart only where its records depend on it: Stringbegrenzer if
  // they hold a quotation mark, Kommentarzeichen if there is a comment line, Feldtrennzeichen and
  // Zahlenkomma if there are records. A file with descriptions alone can lack them all.
  const auto usual_without = [&](std::string_view key) {
    auto lines = usual;
    std::erase_if(lines, [&](const std::string& line) { return line.starts_with(key); });
    return lines;
  };
  // The changed line moves to the end of the section. The place of a setting makes no difference
  // to the comparison.
  const auto usual_with = [&](std::string_view key, std::string line) {
    auto lines = usual_without(key);
    lines.push_back(std::move(line));
    return lines;
  };
  // One data record without comment or quotation mark. The two variants below each add one of
  // these, which makes the file depend on one more setting; the comment line also raises the count
  // to 2 entries.
  const std::string records = "[Bewegungsdaten]\r\n10;01.01.2024;1001;1200;1;12,50;\r\n";
  const std::string quoted = "[Bewegungsdaten]\r\n10;01.01.2024;1001;1200;1;12,50;\"Nord\"\r\n";
  const std::string commented =
      "[Bewegungsdaten]\r\n*Januar\r\n10;01.01.2024;1001;1200;1;12,50;\r\n";
  const std::string found = "    Found 1 entries";
  // The warning for file `name` set apart for `setting`, its value there
  // and the group's, each as the log shows them.
  const auto set_apart = [](std::string_view name, std::string_view setting, std::string_view value,
                            std::string_view holding) {
    // The caller passes the values as the log shows them, quoted and escaped: a quotation mark as
    // value appears as "\"" there, while an absent one is the bare text not set.
    return fmt::format(
        "    Error while reading file {}, skipping it: Setting {} is {} there, {} for its group",
        name, setting, value, holding);
  };
  // With 2 entries against 1 this file outweighs another and its settings hold, whichever was read
  // first.
  const std::string two_records =
      "[Bewegungsdaten]\r\n10;01.01.2024;1001;1200;1;12,50;\r\n10;01.01.2024;1002;1200;1;8,00;\r\n";
  // Of differing values, the one behind most entries holds; on a tie, the least in byte order
  // does. So "," (0x2C) wins over "." (0x2E) and ";" (0x3B) over "|" (0x7C), while "TT/MM/JJJJ"
  // with two files beats "TT.MM.JJJJ" with one although it sorts after it. A missing value does
  // not win by its entries over a stated one that its file's records need.
  const ReadingCase cases[] = {
      {"the same settings: merged", {with(usual, records), with(usual, records)}, {found, found}},
      {"Ziel, Version_SST and other lines never matter",
       {with(usual, records), with({"Ziel=Lodas", "Version_SST=2.0", "; exportiert am 31.01.2024",
                                    "Kommentarzeichen=*", "Feldtrennzeichen=;", "Zahlenkomma=,",
                                    "Datumsformat=TT.MM.JJJJ", "StammdatenGueltigAb=01.01.2024"},
                                   records)},
       {found, found}},
      {"another Zahlenkomma, as many entries each: the least value in byte order holds",
       {with(usual_with("Zahlenkomma", "Zahlenkomma=."), records), with(usual, records)},
       {found, found, set_apart("a.txt", "Zahlenkomma", "\".\"", "\",\"")}},
      {"another Zahlenkomma: the settings of most entries hold",
       {with(usual, records), with(usual_with("Zahlenkomma", "Zahlenkomma=."), two_records)},
       {found, "    Found 2 entries", set_apart("a.txt", "Zahlenkomma", "\",\"", "\".\"")}},
      {"a later file with a byte-order mark says the same",
       {with(usual, records), "\xEF\xBB\xBF" + with(usual, records)},
       {found, found}},
      {"keys in another letter case are the same keys",
       {with(usual, records), with({"kommentarzeichen=*", "FELDTRENNZEICHEN=;", "ZahlenKomma=,",
                                    "datumsformat=TT.MM.JJJJ"},
                                   records)},
       {found, found}},
      {"another Feldtrennzeichen",
       {with(usual, records), with(usual_with("Feldtrennzeichen", "Feldtrennzeichen=|"), records)},
       {found, found, set_apart("b.txt", "Feldtrennzeichen", "\"|\"", "\";\"")}},
      {"another Datumsformat, written Datumsangaben",
       {with(usual, records), with(usual_with("Datumsformat", "Datumsangaben=TTMMJJJJ"), records)},
       {found, found, set_apart("b.txt", "Datumsangaben", "\"TTMMJJJJ\"", "\"TT.MM.JJJJ\"")}},
      {"the same date format under its other key",
       {with(usual, records),
        with(usual_with("Datumsformat", "Datumsangaben=TT.MM.JJJJ"), records)},
       {found, found}},
      {"Stringbegrenzer in one file, no quotation mark in the other's records: merged",
       {with(usual_and("Stringbegrenzer=\""), records), with(usual, records)},
       {found, found}},
      {"Stringbegrenzer in the later file only, no quotation mark in its records: merged",
       {with(usual, records), with(usual_and("Stringbegrenzer=\""), records)},
       {found, found}},
      {"Stringbegrenzer missing where a file's records hold a quotation mark: that file is set "
       "apart, not the one that states it",
       {with(usual_and("Stringbegrenzer=\""), records), with(usual, quoted)},
       {found, found, set_apart("b.txt", "Stringbegrenzer", "not set", "\"\\\"\"")}},
      {"Stringbegrenzer only in the file whose records use it: both merged under it",
       {with(usual, records), with(usual_and("Stringbegrenzer=\""), quoted)},
       {found, found}},
      {"Stringbegrenzer ' in one file, none in one whose record holds \": that one set apart",
       {with(usual_and("Stringbegrenzer='"), records), with(usual, quoted)},
       {found, found, set_apart("b.txt", "Stringbegrenzer", "not set", "\"'\"")}},
      {"another Stringbegrenzer, though no record holds either",
       {with(usual_and("Stringbegrenzer=\""), records),
        with(usual_and("Stringbegrenzer='"), records)},
       {found, found, set_apart("b.txt", "Stringbegrenzer", "\"'\"", "\"\\\"\"")}},
      {"Kommentarzeichen missing in a file with a comment line, though it has more entries",
       {with(usual, records), with(usual_without("Kommentarzeichen"), commented)},
       {found, "    Found 2 entries", set_apart("b.txt", "Kommentarzeichen", "not set", "\"*\"")}},
      {"Kommentarzeichen missing where that file has no comment line: merged",
       {with(usual, commented), with(usual_without("Kommentarzeichen"), records)},
       {"    Found 2 entries", found}},
      {"Zahlenkomma missing in a file with records: set apart, whichever comes first",
       {with(usual_without("Zahlenkomma"), records), with(usual, records)},
       {found, found, set_apart("a.txt", "Zahlenkomma", "not set", "\",\"")}},
      {"Feldtrennzeichen missing in the first file, given in a later one with records",
       {with(usual_without("Feldtrennzeichen"), records), with(usual, records)},
       {found, found, set_apart("a.txt", "Feldtrennzeichen", "not set", "\";\"")}},
      {"a Nachtrag without settings read first never sets apart the files that state them",
       {"[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n" + records, with(usual, records),
        with(usual, two_records)},
       {found, found, "    Found 2 entries",
        set_apart("a.txt", "Feldtrennzeichen", "not set", "\";\"")}},
      {"settings missing in a file without records: its descriptions are merged",
       {with({}, "[Satzbeschreibung]\r\n10;u_lod_bwd_buchung_standard;pnr#bwd;\r\n"),
        with(usual, records)},
       {"    Found 0 entries", found}},
      {"the first setting of a key counts",
       {with(usual, records), with(usual_and("Zahlenkomma=."), records)},
       {found, found}},
      {"settings another file states too, and more, never hold; of two values, the least",
       {with(usual, records), with(usual_and("Stringbegrenzer=\""), records),
        with(usual_and("Stringbegrenzer='"), records)},
       {found, found, found, set_apart("c.txt", "Stringbegrenzer", "\"'\"", "\"\\\"\"")}},
      {"two files against one: the one is set apart, though it came first",
       {with(usual, records), with(usual_with("Datumsformat", "Datumsformat=TT/MM/JJJJ"), records),
        with(usual_with("Datumsformat", "Datumsformat=TT/MM/JJJJ"), records)},
       {found, found, found,
        set_apart("a.txt", "Datumsformat", "\"TT.MM.JJJJ\"", "\"TT/MM/JJJJ\"")}},
      {"a file refused for its descriptions takes no part in the settings",
       {lodas_file({STUNDEN}, {"1;01/2024;1001;1200;1;12,50;"}),
        allgemein({"Zahlenkomma=."}) + "[Satzbeschreibung]\r\n" + STUNDEN_ANDERS +
            "\r\n[Bewegungsdaten]\r\n1;01/2024;8,00;1;1200;1002;\r\n"},
       {found, SKIPPING + "Satzbeschreibung 1 differs from the one in a.txt"}},
  };
  for (const auto& c : cases) {
    check_reading(c);
    // The same files the other way round: the same files set apart, for the
    // same reasons.
    std::vector<std::size_t> reversed(c.files.size());
    // Filling from the back gives {2, 1, 0} for three files and {1, 0} for two.
    std::iota(reversed.rbegin(), reversed.rend(), std::size_t{0});
    // Keeps the warnings about settings and sorts them. The "Found" lines come in reading order,
    // and so differ between the two runs without any fault.
    const auto warnings = [](std::vector<std::string> log) {
      std::erase_if(log, [](const std::string& line) { return !line.contains("Setting"); });
      std::sort(log.begin(), log.end());
      return log;
    };
    if (c.label.starts_with("a file refused")) continue;  // descriptions: the first one wins
    // Works because read_in_order ties the names to the contents: a.txt is the same file in both
    // runs, though it is read last in the second one.
    EXPECT_EQ(warnings(read_in_order(c.files, reversed).log), warnings(c.log)) << c.label;
  }
}

// The merged file carries the "Allgemein" of a file whose settings hold,
// though a file that lacks one of them came first.
TEST(DatevLodas, TheMergedFileStatesTheSettingsThatHold) {
  // File a.txt lacks Stringbegrenzer but has no quotation mark in its record, so it can be merged
  // under b.txt's settings. The reverse would not do: the "Nord" of b.txt needs the setting, so
  // the head of b.txt has to be the one written.
  TempDir dir;
  ScopedWorkingDir working_dir(dir.path());
  LogCapture log;
  DatevLodas lodas;
  write_file(dir / "in/a.txt", allgemein({"Feldtrennzeichen=;"}) +
                                   "[Bewegungsdaten]\r\n10;01.01.2024;1001;1200;1;12,50;\r\n");
  write_file(dir / "in/b.txt",
             allgemein({"Feldtrennzeichen=;", "Stringbegrenzer=\""}) +
                 "[Bewegungsdaten]\r\n10;01.01.2024;1002;1200;1;8,00;\"Nord\"\r\n");
  ASSERT_TRUE(lodas.read_files());
  ASSERT_TRUE(lodas.write_files());
  // (The records come in the order the folder lists the files.)
  const std::string merged = read_file(dir / "Zusammenfassung_4711_00042.txt");
  // The beginning is compared as one piece, up to the header of the records; it must not depend on
  // which file the folder lists first.
  EXPECT_TRUE(merged.starts_with(
      "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=00042\r\nFeldtrennzeichen=;\r\n"
      "Stringbegrenzer=\"\r\n[Bewegungsdaten]\r\n"))
      << merged;
  // The line end in front of the record makes sure it starts a line of its own and is not run
  // together with what stands before it.
  EXPECT_TRUE(merged.contains("\r\n10;01.01.2024;1001;1200;1;12,50;\r\n")) << merged;
  EXPECT_TRUE(merged.contains("\r\n10;01.01.2024;1002;1200;1;8,00;\"Nord\"\r\n")) << merged;
}

// Lets `lodas` parse the given files, in order.
void parse_all(DatevLodas& lodas, const TempDir& dir, const std::vector<std::string>& contents) {
  // The files are named 0.txt, 1.txt and so on in a subfolder, which leaves the folder itself free
  // for the output.
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const fs::path path = dir / ("input/" + std::to_string(i) + ".txt");
    write_file(path, contents[i]);
    EXPECT_TRUE(test_support::parse_file(lodas, path));
  }
}

TEST(DatevLodas, WritesNothingWithoutEntries) {
  TempDir dir;
  ScopedWorkingDir working_dir(dir.path());
  LogCapture log;
  // A const converter will do, because writing does not change it.
  const DatevLodas lodas;
  ASSERT_TRUE(lodas.write_files());
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"#### Writing files:",
                                                   "    No files written, no entries found"}));
  // Neither an empty output file nor a temporary one may be left in the folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DatevLodas, WritesOneFilePerGroupWithTheLastExtension) {
  const struct {
    std::optional<std::string> extension;
    std::string suffix;
  } cases[] = {{std::nullopt, ".csv"}, {"csv", ".csv"}, {"txt", ".txt"}};
  for (const auto& c : cases) {
    TempDir dir;
    DatevLodas lodas;
    parse_all(lodas, dir,
              {group_file("00042", "1\r\n2"), group_file("00043", "3\r\n"),
               group_file("00042", "4\r\n")});
    FormatConverterTestPeer::set_file_extension(lodas, c.extension);
    ScopedWorkingDir working_dir(dir.path());
    // An old file stands under the name of the second group only, so the log has the line about
    // overwriting for that group and not for the first.
    write_file(dir / ("Zusammenfassung_4711_00043" + c.suffix), "eine alte, laengere Datei\r\n");
    LogCapture log;
    ASSERT_TRUE(lodas.write_files());
    // The 3 entries of client 00042 are two from "1\r\n2" and one from "4\r\n", read with a file
    // of another client between them.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "#### Writing files:",
                               "Writing to file Zusammenfassung_4711_00042" + c.suffix,
                               "    Wrote 3 entries",
                               "Writing to file Zusammenfassung_4711_00043" + c.suffix,
                               "    File already exists, overwriting it",
                               "    Wrote 1 entries",
                           }));
    // The open line "2" was closed with CR LF before "4" followed; otherwise the two records would
    // have become a single line "24".
    EXPECT_EQ(read_file(dir / ("Zusammenfassung_4711_00042" + c.suffix)),
              "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n"
              "[Bewegungsdaten]\r\n1\r\n2\r\n4\r\n");
    // The whole file is compared, so nothing of the old content may be left.
    EXPECT_EQ(read_file(dir / ("Zusammenfassung_4711_00043" + c.suffix)),
              "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=00043\r\n[Bewegungsdaten]\r\n3\r\n");
  }
}

// Three groups with the failure in the middle one show both sides: what was written before it
// stays, and what would have come after it is not begun.
TEST(DatevLodas, AFailedWriteEndsThePassAndLeavesNoPartialFile) {
  TempDir dir;
  DatevLodas lodas;
  parse_all(
      lodas, dir,
      {group_file("00042", "1\r\n"), group_file("00043", "2\r\n"), group_file("00044", "3\r\n")});
  ScopedWorkingDir working_dir(dir.path());
  // A folder under the name of the second output file makes its writing fail, as a file cannot
  // take the place of a folder that is not empty. That is why a file is put into it next.
  fs::create_directory(dir / "Zusammenfassung_4711_00043.csv");
  write_file(dir / "Zusammenfassung_4711_00043.csv/inhalt", "bleibt");
  LogCapture log;
  const auto result = lodas.write_files();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), FormatError::Kind::IoError);
  // The log ends after the line about overwriting: no "Wrote" line for the failed file and no line
  // at all for client 00044.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "#### Writing files:",
                             "Writing to file Zusammenfassung_4711_00042.csv",
                             "    Wrote 1 entries",
                             "Writing to file Zusammenfassung_4711_00043.csv",
                             "    File already exists, overwriting it",
                         }));
  EXPECT_TRUE(fs::is_regular_file(dir / "Zusammenfassung_4711_00042.csv"));
  // The failed attempt must not have touched what stood in its way.
  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00043.csv/inhalt"), "bleibt");
  // The content is first put under a temporary name beside the target, and this name has to be
  // cleared away when the replacement fails.
  EXPECT_FALSE(fs::exists(pipeline::temporary_path_for("Zusammenfassung_4711_00043.csv")));
  EXPECT_FALSE(fs::exists(dir / "Zusammenfassung_4711_00044.csv"));
}

}  // namespace
}  // namespace common::formats
