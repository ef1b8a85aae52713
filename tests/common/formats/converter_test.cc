#include "common/formats/converter.h"

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/formats/datev_lodas.h"

namespace common::formats {
namespace {

// A format that leaves out a part of the contract has no reading or
// writing pass, so a tool built on it does not compile. (Each format
// asserts beside its definition that it keeps the contract.)

struct WithoutParseFile
    : FormatConverter<WithoutParseFile, agenda::EntryHeader, pipeline::LineList> {
  static constexpr std::array<std::string_view, 1> FILE_EXTENSIONS{".csv"};
  static constexpr std::string_view OUTPUT_PREFIX = "";
  static constexpr std::string_view DEFAULT_EXTENSION = "csv";
  static std::pair<std::string_view, std::string_view> output_name_fields(
      const agenda::EntryHeader& header);
  static GroupOutput output_of(const agenda::EntryHeader& header, const pipeline::LineList& lines);
  static std::size_t count_entries(const pipeline::LineList& lines);
};
static_assert(!Format<WithoutParseFile, agenda::EntryHeader, pipeline::LineList>);
template <typename Converter>
concept HasPasses = requires(Converter converter) {
  converter.read_files();
  converter.write_files();
};
static_assert(HasPasses<Agenda> && HasPasses<DatevLodas>);
static_assert(!HasPasses<WithoutParseFile>);

// A prepared file as the reading pass needs it: its group and its records.
template <typename Header>
struct FileOf {
  Header header;
  std::vector<pipeline::Record> records;
};

// A format complete but for what its entry header, or its prepared file,
// may lack.
template <typename Header, typename File = FileOf<Header>>
struct FormatOver : FormatConverter<FormatOver<Header, File>, Header, pipeline::LineList> {
  static constexpr std::array<std::string_view, 1> FILE_EXTENSIONS{".csv"};
  static constexpr std::string_view OUTPUT_PREFIX = "";
  static constexpr std::string_view DEFAULT_EXTENSION = "csv";
  using Prepared = std::expected<File, FormatError>;
  static Prepared prepare_file(const std::filesystem::path& path, const FileContent& content);
  std::expected<void, FormatError> add_file(const std::filesystem::path& path,
                                            const FileContent& content, Prepared&& prepared);
  static std::pair<std::string_view, std::string_view> output_name_fields(const Header& header);
  static GroupOutput output_of(const Header& header, const pipeline::LineList& lines);
  static std::size_t count_entries(const pipeline::LineList& lines);
};
struct HeaderWithDisplay {
  bool operator==(const HeaderWithDisplay&) const = default;
  std::string display() const;
  struct Hash {
    std::size_t operator()(const HeaderWithDisplay&) const { return 0; }
  };
};
struct HeaderWithoutDisplay {
  bool operator==(const HeaderWithoutDisplay&) const = default;
  struct Hash {
    std::size_t operator()(const HeaderWithoutDisplay&) const { return 0; }
  };
};
static_assert(Format<FormatOver<HeaderWithDisplay>, HeaderWithDisplay, pipeline::LineList>);
static_assert(!Format<FormatOver<HeaderWithoutDisplay>, HeaderWithoutDisplay, pipeline::LineList>);
// Without its records, the pass could tell neither copies nor repeats.
struct FileWithoutRecords {
  HeaderWithDisplay header;
};
static_assert(!Format<FormatOver<HeaderWithDisplay, FileWithoutRecords>, HeaderWithDisplay,
                      pipeline::LineList>);

TEST(ExtensionOf, TakesThePartAfterTheLastDot) {
  EXPECT_EQ(extension_of("Export_048274_11_2023.csv"), "csv");
  EXPECT_EQ(extension_of("a.b.txt"), "txt");
  EXPECT_EQ(extension_of(".csv"), std::nullopt);
  EXPECT_EQ(extension_of("README"), std::nullopt);
  EXPECT_EQ(extension_of("name."), "");
}

// What a tool takes for the name of one of its import files, and so may
// clean up the temporary files of: its own names with any extension it may
// write, never the other tool's.
TEST(OutputFileName, IsTheToolsOwnWithAnyOfItsExtensions) {
  struct Case {
    std::string_view name;
    bool agenda;
    bool lodas;
  };
  for (const auto& [name, agenda, lodas] : std::initializer_list<Case>{
           {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv", true, false},
           {"Fehlzeiten_Zusammenfassung_048274_11_2023.txt", true, false},
           {"Zusammenfassung_29098_00042.csv", false, true},
           {"Zusammenfassung_29098_00042.txt", false, true},
           {"Fehlzeiten_Zusammenfassung_048274_11_2023.xlsx", false, false},
           {"Fehlzeiten_Zusammenfassung_048274_11_2023.CSV", false, false},
           {"Zusammenfassung_29098.csv", false, false},
           {"Zusammenfassung__00042.csv", false, false},
           {"Zusammenfassung_29098_.csv", false, false},
           {"Zusammenfassung_29098_00042", false, false},
           {"Kopie von Zusammenfassung_29098_00042.csv", false, false},
           {"Export_048274_11_2023.csv", false, false},
       }) {
    EXPECT_EQ(Agenda::is_output_file_name(name), agenda) << name;
    EXPECT_EQ(DatevLodas::is_output_file_name(name), lodas) << name;
  }
}

}  // namespace
}  // namespace common::formats
