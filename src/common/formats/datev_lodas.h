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
#include "common/formats/stray_lines.h"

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

// The first description of each record id in one file.
FirstDescriptions first_descriptions(const ParsedFile& file);

// The files of one group in the order they were accepted, and the first
// description of each record id among them. Not copyable, as a copy would
// still point into the original.
class Group {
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

// One section header line: from its '[' to just past its line feed, and the
// bytes between the brackets.
struct SectionHeader {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string name;

  bool operator==(const SectionHeader&) const = default;
};

// Every section header of a file's content, in order.
std::vector<SectionHeader> extract_sections(std::string_view content);

// The lines of a file that are not read as what they look like: lines that
// look like section headers but are not read as the one they look like, and
// lines that look like records but stand in no section of records.
struct StrayLines {
  std::vector<StrayHeader> headers;
  LineSample records;

  bool empty() const { return headers.empty() && records.empty(); }
  bool operator==(const StrayLines&) const = default;
};

// The stray lines of a file's content, parsed as `file`. A header line
// looks like a section header when it is one but for a blank after its "]",
// or but for a line end after it on the file's last line; a header of a
// section the merge knows in other letter case is stray too. A line looks
// like a record when it has a ';' and its first field is the record id of
// one of the file's descriptions or, in a file that describes none, a
// number; it stands in no section of records before the first header and in
// a section of a name the merge does not know (Allgemein, Satzbeschreibung,
// Bewegungsdaten and Stammdaten it knows).
StrayLines find_stray_lines(std::string_view content, const ParsedFile& file);

// The record descriptions of a "Satzbeschreibung" body. Blank lines are
// skipped; comment lines after the last description are dropped.
std::vector<Satzbeschreibung> parse_descriptions(std::string_view body);

// The key and sections of a file's content, or BeraternummerNotFound /
// MandantennummerNotFound.
std::expected<std::pair<EntryHeader, ParsedFile>, FormatError> parse_content(
    std::string_view content);

// Orders record descriptions: the id as an unsigned number (blanks around it,
// a leading '+' and leading zeros allowed), anything else the largest value.
std::uint64_t record_sort_key(std::string_view record_id);

// The entries of a "Bewegungsdaten" body as the merged file holds them: its
// line feeds, and one more when its last line has none, as the merged file
// ends that line.
std::size_t count_entries(std::string_view records);
// The entries of a file: those of all its "Bewegungsdaten" bodies.
std::size_t count_entries(const ParsedFile& file);
// The entries of a group: those of all its files, as many as its merged
// file holds.
std::size_t count_entries(const Group& group);

// The record id of each data record in a "Bewegungsdaten" body, in order:
// every line but blank and comment ('*') lines, up to its first ';' (the
// whole line without ';'), a carriage return before the line feed dropped.
std::vector<std::string_view> data_record_ids(std::string_view records);
// The record ids of the data records of all "Bewegungsdaten" sections of a
// file, in order.
std::vector<std::string_view> data_record_ids(const ParsedFile& file);
// Appends those data records, whole lines as data_record_ids finds them, in
// order, to `records`: each with its hash (pipeline::hash_of_record) and its
// offset among the bytes of the file's "Bewegungsdaten" bodies, one after
// the other.
void data_records(const ParsedFile& file, std::vector<pipeline::Record>& records);
// Whether `record` is the whole data record at `offset` (as data_records
// counts it) of `file`.
bool holds_data_record(const ParsedFile& file, std::uint64_t offset, std::string_view record);

// The lines of every section of a file whose name is exactly `name` (not
// "Satzbeschreibung", whose body is not kept), in order, without their line
// ends. A body that stops with a carriage return, no line feed after it,
// ends its last line there as a CR LF would.
std::vector<std::string_view> section_lines(const ParsedFile& file, std::string_view name);

// SatzbeschreibungNotFound when `file` has a "Satzbeschreibung" section but
// one of its data records uses a record id that none of its descriptions
// has: the payroll system would read that record under whichever file's
// description of the id the merged file carries, or under none. A file
// without such a section takes the group's descriptions and passes.
std::expected<void, FormatError> check_records_described(const ParsedFile& file);

// The record descriptions of a group: the first with each record id, ordered
// stably by record_sort_key. They point into `files`.
std::vector<const Satzbeschreibung*> merge_descriptions(const std::vector<ParsedFile>& files);

// A group's merged file and the number of line feeds in its data records.
struct MergedFile {
  std::string bytes;
  std::size_t entries = 0;
};

// The merged file of a group, laid out after the sections of its first file:
// each section in its place, but one "Satzbeschreibung", at the first such
// section, with the merged descriptions, and one "Bewegungsdaten", at the
// first such section, with the data records of every "Bewegungsdaten" of
// every file in reading order; later sections of these two kinds in the first
// file are left out, their content being there already. Where the group has
// a kind of section that the first file lacks, it is placed as LODAS reads
// them, descriptions before data records: a "Satzbeschreibung" right before
// the "Bewegungsdaten", a "Bewegungsdaten" right after the
// "Satzbeschreibung", both at the end when the first file has neither. A
// data-records body that does not end in a line feed is closed with CR LF
// before the next one follows.
// The layout is that of `files[layout]` where the group decided on another
// than its first file.
MergedFile merge_group(const std::vector<ParsedFile>& files, std::size_t layout = 0);

// What a reading thread makes of one file: its numbers, its sections, and
// its stray lines, for the warnings.
struct PreparedFile {
  EntryHeader header;
  ParsedFile file;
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
  // On a reading thread: the file's numbers and sections (parse_content) and
  // its stray lines (find_stray_lines), or why it cannot be read or cannot
  // be merged on its own account (check_records_described).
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
  // What the reading pass asks to tell copies and records read before: the
  // group of a parsed file, its data records, and the place of a group's
  // next file among its files; whether the file there holds a record; and
  // whether the file there is the same as a parsed file.
  static const datev_lodas::EntryHeader& group_of(const Prepared::value_type& file) {
    return file.header;
  }
  // (The records point into the file's section bodies, which stay where they
  // are when add_file moves the file into its group: moving a vector keeps
  // its elements in place.)
  static void records_of(const Prepared::value_type& file, std::string_view,
                         std::vector<pipeline::Record>& records) {
    datev_lodas::data_records(file.file, records);
  }
  static std::size_t place_of(const datev_lodas::Group& group) { return group.files().size(); }
  static bool holds_record(const datev_lodas::Group& group, std::size_t place, std::uint64_t offset,
                           std::string_view record) {
    return place < group.files().size() &&
           datev_lodas::holds_data_record(group.files()[place], offset, record);
  }
  static bool holds_records(const datev_lodas::Group& group, std::size_t place,
                            const Prepared::value_type& file, std::string_view) {
    return place < group.files().size() && group.files()[place] == file.file;
  }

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
