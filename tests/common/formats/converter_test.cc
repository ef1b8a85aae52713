#include "common/formats/converter.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/formats/datev_lodas.h"
#include "support/log_capture.h"

namespace common::formats {
namespace {

// Both formats keep the contract; one that leaves out a part of it has no
// reading or writing pass, so a tool built on it does not compile.
static_assert(Format<Agenda, agenda::EntryHeader, pipeline::LineList>);
static_assert(Format<DatevLodas, datev_lodas::EntryHeader, datev_lodas::Group>);

struct WithoutParseFile
    : FormatConverter<WithoutParseFile, agenda::EntryHeader, pipeline::LineList> {
  static constexpr std::array<std::string_view, 1> FILE_EXTENSIONS{".csv"};
  static constexpr std::string_view OUTPUT_PREFIX = "";
  static constexpr std::string_view DEFAULT_EXTENSION = "csv";
  static std::pair<std::string_view, std::string_view> output_name_fields(
      const agenda::EntryHeader& header);
  static GroupOutput output_of(const agenda::EntryHeader& header, const pipeline::LineList& lines);
};
static_assert(!Format<WithoutParseFile, agenda::EntryHeader, pipeline::LineList>);
template <typename Converter>
concept HasPasses = requires(Converter converter) {
  converter.read_files();
  converter.write_files();
};
static_assert(HasPasses<Agenda> && HasPasses<DatevLodas>);
static_assert(!HasPasses<WithoutParseFile>);

struct HeaderWithoutDisplay {
  bool operator==(const HeaderWithoutDisplay&) const = default;
  struct Hash {
    std::size_t operator()(const HeaderWithoutDisplay&) const { return 0; }
  };
};
static_assert(GroupKey<agenda::EntryHeader>);
static_assert(!GroupKey<HeaderWithoutDisplay>);

TEST(CountLineFeeds, CountsLineFeedBytesOnly) {
  const struct {
    std::string text;
    std::size_t line_feeds;
  } cases[] = {
      {"", 0}, {"a", 0}, {"a\n", 1}, {"\n\n", 2}, {"a\nb", 1}, {"a\r\n\r", 1}, {"a\r\nb\r\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_line_feeds(c.text), c.line_feeds) << c.text;
}

TEST(ExtensionOf, TakesThePartAfterTheLastDot) {
  EXPECT_EQ(extension_of("Export_048274_11_2023.csv"), "csv");
  EXPECT_EQ(extension_of("a.b.txt"), "txt");
  EXPECT_EQ(extension_of(".csv"), std::nullopt);
  EXPECT_EQ(extension_of("README"), std::nullopt);
  EXPECT_EQ(extension_of("name."), "");
}

TEST(SkipWarning, HasOneTextPerVariant) {
  const struct {
    FormatError error;
    std::string warning;
  } cases[] = {
      {FormatError::invalid_header("a\"b"),
       "    Error while reading file, skipping it: Header is invalid \"a\"b\""},
      {FormatError::invalid_line("4711;\"U\""),
       "    Error while reading file, skipping it: Line is invalid \"4711;\"U\"\""},
      {FormatError::invalid_filename("x.csv"),
       "    Error while reading file, skipping it: Filename is invalid \"x.csv\""},
      {FormatError::empty_file(), "    Error while reading file, skipping it: File is empty"},
      {FormatError(system::IoError::from_errno(EACCES)),
       "    Error while reading file, skipping it: " + system::IoError::from_errno(EACCES).debug()},
      {FormatError::section_not_found("Satzbeschreibung"),
       "    Section Satzbeschreibung not found: SectionNotFound(\"Satzbeschreibung\")"},
      {FormatError::beraternummer_not_found(),
       "    Error while reading file, skipping it: Beraternummer not found"},
      {FormatError::mandantennummer_not_found(),
       "    Error while reading file, skipping it: Mandantennummer not found"},
      {FormatError::bewegungsdaten_not_found(),
       "    Error while reading file, skipping it: Bewegungsdaten not found"},
      {FormatError::abrechnungszeitraum_not_found(),
       "    Error while reading file, skipping it: Abrechnungszeitraum not found"},
      {FormatError::satzbeschreibung_differs("S\xE4tze", "Januar \"alt\".txt"),
       "    Error while reading file, skipping it: Satzbeschreibung S\xEF\xBF\xBDtze differs from "
       "the one in Januar \"alt\".txt"},
  };
  for (const auto& c : cases) {
    test_support::LogCapture log;
    warn_skipped_file(c.error);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].level, spdlog::level::warn);
    EXPECT_EQ(log.messages()[0].text, c.warning);
  }
}

}  // namespace
}  // namespace common::formats
