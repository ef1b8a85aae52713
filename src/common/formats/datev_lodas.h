// The DATEV LODAS converter: LODAS import files (".csv" or ".txt") are
// grouped by consultant number ("BeraterNr=") and client number
// ("MandantenNr="), and each group becomes one merged import file,
// Zusammenfassung_{berater}_{mandant}.{extension}. The merged file has the
// sections of the group's first file, with one "Satzbeschreibung" that holds
// the record descriptions of all files, each record id once, ordered by id,
// and one "Bewegungsdaten" that holds the data records of every such section
// of every file, in reading order. A file whose "Allgemein" says otherwise
// than the first file's how records are read is not merged.
//
// A LODAS file is bytes: DATEV writes Windows-1252, but nothing here decodes
// or converts it. Only the two numbers and the section headers are matched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/formats/converter.h"
#include "common/formats/datev_lodas_settings.h"
#include "common/formats/format_error.h"
#include "common/formats/reading_pass.h"
#include "common/formats/stray_lines.h"
#include "common/formats/writing_pass.h"
#include "common/pipeline/group_records.h"

namespace common::formats {

namespace datev_lodas {

inline constexpr std::string_view SATZBESCHREIBUNG = "Satzbeschreibung";
inline constexpr std::string_view BEWEGUNGSDATEN = "Bewegungsdaten";
inline constexpr std::string_view ALLGEMEIN = "Allgemein";

// The grouping key: both numbers as written, leading zeros kept.
struct EntryHeader {
  std::string beraternummer;
  std::string mandantennummer;

  bool operator==(const EntryHeader&) const = default;
  // "Beraternummer: {}; Mandantennummer: {}"
  std::string display() const;

  struct Hash {
    std::size_t operator()(const EntryHeader& header) const;
  };
};

// One record description of a "Satzbeschreibung" section.
struct Satzbeschreibung {
  std::string record_id;              // the line up to its first ';'
  std::vector<std::string> comments;  // the '*' lines right before it
  std::string line;                   // the whole line, without line ending

  bool operator==(const Satzbeschreibung&) const = default;
};

struct DatevSection {
  // Any section but "Satzbeschreibung": its body exactly as read.
  struct Raw {
    std::string name;
    std::string content;

    bool operator==(const Raw&) const = default;
  };
  // The "Satzbeschreibung" section, parsed into its record descriptions.
  struct Descriptions {
    static constexpr std::string_view name = SATZBESCHREIBUNG;
    std::vector<Satzbeschreibung> descriptions;

    bool operator==(const Descriptions&) const = default;
  };

  std::variant<Raw, Descriptions> value;

  std::string_view name() const;
  const Raw* raw() const { return std::get_if<Raw>(&value); }
  const Descriptions* descriptions() const { return std::get_if<Descriptions>(&value); }

  bool operator==(const DatevSection&) const = default;
};

struct ParsedFile {
  std::vector<DatevSection> sections;  // in file order

  // The bodies of its "Bewegungsdaten" sections, in file order.
  std::vector<std::string_view> bewegungsdaten() const;

  bool operator==(const ParsedFile&) const = default;
};

// A Group points into its files' record descriptions. They keep their place
// while its list of files grows because a file moves, with its sections'
// storage, instead of being copied.
static_assert(std::is_nothrow_move_constructible_v<ParsedFile>);

// For each record id, the first description of it among files taken one
// after the other, and the file it is in; the one a merged file carries. The
// descriptions are pointed to, not copied: the files must stay where they are.
class FirstDescriptions {
 public:
  struct First {
    const Satzbeschreibung* description;
    std::size_t file;  // the index the file was added with
  };

  // Takes the descriptions of `file` in the order that merging meets them,
  // section by section, line by line; an id already there keeps its own.
  void add(const ParsedFile& file, std::size_t index);

  bool empty() const { return firsts_.empty(); }
  const First* find(std::string_view record_id) const;
  // In the order they were first met.
  const std::vector<First>& in_order() const { return firsts_; }

 private:
  std::vector<First> firsts_;
  std::unordered_map<std::string_view, std::size_t> by_id_;  // into firsts_
};

// The files of one group in the order they were accepted, and the first
// description of each record id among them. Not copyable, as a copy would
// still point into the original. As a group of records, it keeps each file's
// data records at the file's number among its files (data_records).
class Group final : public pipeline::GroupRecords {
 public:
  Group() = default;
  Group(Group&&) noexcept = default;
  Group& operator=(Group&&) noexcept = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  const std::vector<ParsedFile>& files() const { return files_; }
  // The file whose sections the merged file takes, "Allgemein" among them:
  // one whose reading settings hold for the group (decide), else the first.
  std::size_t layout() const { return layout_; }

  // SatzbeschreibungDiffers when the data records of `file` use a record id
  // that `file` describes otherwise than the group's first description of
  // it, which would put those records under another layout.
  std::expected<void, FormatError> check(const ParsedFile& file) const;
  // Adds a file, read from `path` (named `file_name` as the reading pass
  // shows it), after the others, and returns its entries (count_entries).
  std::size_t add(ParsedFile file, std::string file_name, std::filesystem::path path);
  // The entries of all its files, counted once as each was added.
  std::size_t entries() const { return entries_; }

  std::size_t next_anchor() const override { return files_.size(); }
  // Whether `record` is the whole data record at `offset` of file `anchor`.
  bool holds(std::size_t anchor, std::uint64_t offset, std::string_view record) const override;

  // A file set apart by decide: where it was read, and the first reading
  // setting under which its records would be read otherwise in the merged
  // file, with its value there and the value that holds (nothing where one
  // lacks it); or, where its settings hold, the SatzbeschreibungDiffers
  // that the files kept before it give it (`layout`).
  struct SetApart {
    std::filesystem::path path;
    std::string_view setting;
    std::optional<std::string> value;
    std::optional<std::string> holding;
    std::optional<FormatError> layout;
  };
  // Once every file is added: decides which reading settings hold for the
  // group (holding_settings), takes the first file with exactly those as
  // the layout, and sets apart every file whose records they would read
  // otherwise. The group keeps the others, in their order, each checked
  // again against those kept before it (check): a description that a file
  // set apart had first is gone, and another file's description of the same
  // id, which passed as no record of its own used it, would be the one the
  // merged file carries.
  std::vector<SetApart> decide();

 private:
  std::vector<ParsedFile> files_;
  std::vector<std::string> file_names_;
  std::vector<std::filesystem::path> paths_;
  std::vector<ReadingSettings> settings_;
  FirstDescriptions first_descriptions_;
  std::size_t entries_ = 0;
  std::size_t layout_ = 0;
};

// The lines of a file that are not read as what they look like: lines that
// look like section headers but are not read as the one they look like, and
// lines that look like records but stand in no section of records.
struct StrayLines {
  std::vector<StrayHeader> headers;
  LineSample records;

  bool empty() const { return headers.empty() && records.empty(); }
  bool operator==(const StrayLines&) const = default;
};

// The entries of a group: those of all its files, as many as its merged
// file holds.
std::size_t count_entries(const Group& group);

// What a reading thread makes of one file: its numbers, its sections, its
// data records (data_records, pointing into the sections, which stay where
// they are when the file moves into its group: moving a vector keeps its
// elements in place), and its stray lines, for the warnings.
struct PreparedFile {
  EntryHeader header;
  ParsedFile file;
  std::vector<pipeline::Record> records;
  StrayLines stray_lines;
};

}  // namespace datev_lodas

class DatevLodas
    : public FormatConverter<DatevLodas, datev_lodas::EntryHeader, datev_lodas::Group> {
 public:
  static constexpr std::array<std::string_view, 2> FILE_EXTENSIONS{".csv", ".txt"};
  static constexpr std::string_view OUTPUT_PREFIX = "";
  static constexpr std::string_view DEFAULT_EXTENSION = "csv";

  using Prepared = std::expected<datev_lodas::PreparedFile, FormatError>;
  // On a reading thread: the file's numbers and sections (parse_content),
  // its data records and its stray lines (find_stray_lines), or why it
  // cannot be read or cannot be merged on its own account
  // (check_records_described).
  static Prepared prepare_file(const std::filesystem::path& path, const FileContent& content);
  // Adds one parsed LODAS file to the group of its numbers, or fails and adds
  // nothing. It fails, besides missing numbers and undescribed records, when
  // its data records use a record id that it describes otherwise than the
  // group does (Group::check). Logs how many entries it found, and warns of
  // its stray lines.
  std::expected<void, FormatError> add_file(const std::filesystem::path& path,
                                            const FileContent& content, Prepared&& prepared);
  // Once every file is added: which reading settings hold is decided for
  // each group as a whole (Group::decide), and each file set apart is named
  // in a warning, by its path as `name_of` gives it.
  void decide_groups(const std::function<std::string(const std::filesystem::path&)>& name_of);
  // The two numbers: one merged file per consultant and client,
  // "Zusammenfassung_{berater}_{mandant}.{extension}".
  static std::pair<std::string_view, std::string_view> output_name_fields(
      const datev_lodas::EntryHeader& header);
  // The group's merged file.
  static GroupOutput output_of(const datev_lodas::EntryHeader& header,
                               const datev_lodas::Group& group);
  // A group's entries: the lines of its files' data records.
  static std::size_t count_entries(const datev_lodas::Group& group) {
    return datev_lodas::count_entries(group);
  }
};
static_assert(Format<DatevLodas, datev_lodas::EntryHeader, datev_lodas::Group>);

}  // namespace common::formats
