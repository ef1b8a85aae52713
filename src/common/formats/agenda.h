// The Agenda converter: absence exports named prefix_client_MM_YYYY.csv are
// grouped by client number and payroll period, and each group becomes one
// Agenda absence import file, Fehlzeiten_Zusammenfassung_client_MM_YYYY.csv.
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
#include <utility>
#include <vector>

#include "common/formats/converter.h"
#include "common/formats/format_error.h"
#include "common/formats/reading_pass.h"
#include "common/formats/stray_lines.h"
#include "common/formats/writing_pass.h"
#include "common/pipeline/group_records.h"
#include "common/pipeline/line_list.h"

namespace common::formats {

namespace agenda {

// The grouping key. Only the client number and the period make a group; the
// column-title line rides along with the group's first file.
struct EntryHeader {
  std::string mandantennummer;
  std::string abrechnungszeitraum;  // MM_YYYY
  std::optional<std::string> title_line;

  bool operator==(const EntryHeader& other) const {
    return mandantennummer == other.mandantennummer &&
           abrechnungszeitraum == other.abrechnungszeitraum;
  }
  std::string display() const;

  struct Hash {
    std::size_t operator()(const EntryHeader& header) const;
  };
};

// The data lines of an export, in runs: adjacent lines that end in CR LF are
// kept together with their endings, as they are written, and copied with one
// call; any other line stands alone, without its end. A run is a place in
// the export's content, so it stays right wherever the content moves.
struct DataRun {
  std::size_t offset;
  std::size_t size;
  std::size_t lines;
  bool ends_with_crlf;  // the run holds its lines' CR LF
};

// What a reading thread makes of one export: the group it belongs to, with
// its title line if it has one, and its data lines, each as a record with
// its hash (pipeline::hash_of_record), taken while the line is at hand, and
// its offset among the lines the export adds to its group, CR LF and all;
// and, for the warnings, the lines left out that begin like an entry, and
// where the title line stands and where the first line of title shape stood.
struct ClassifiedExport {
  EntryHeader header;
  std::vector<DataRun> data_runs;
  std::size_t data_lines = 0;
  std::vector<pipeline::Record> records;  // one per data line, in order
  LineSample entry_like_lines;            // invalid lines whose first field is a number
  std::size_t title_line_number = 0;      // 0: no title line
  std::size_t first_title_line_number = 0;
};

}  // namespace agenda

class Agenda : public FormatConverter<Agenda, agenda::EntryHeader, pipeline::LineList> {
 public:
  static constexpr std::array<std::string_view, 1> FILE_EXTENSIONS{".csv"};
  static constexpr std::string_view OUTPUT_PREFIX = "Fehlzeiten_";
  static constexpr std::string_view DEFAULT_EXTENSION = "txt";

  using Prepared = std::expected<agenda::ClassifiedExport, FormatError>;
  // On a reading thread: the export classified line by line, or why it is
  // skipped: AbrechnungszeitraumNotFound or MandantennummerNotFound from its
  // name, IoError when it could not be read or is not UTF-8.
  static Prepared prepare_file(const std::filesystem::path& path, const FileContent& content);
  // Adds the data lines of a classified export, read as `content`, to its
  // group, or fails and adds nothing. Logs how many it found, and warns of
  // its lines that begin like an entry but are left out, and of a title line
  // that replaced an earlier one when it becomes its group's.
  std::expected<void, FormatError> add_file(const std::filesystem::path& path,
                                            const FileContent& content, Prepared&& prepared);

  // The client number and the period: one import file per client and period,
  // "Fehlzeiten_Zusammenfassung_{client}_{period}.{extension}".
  static std::pair<std::string_view, std::string_view> output_name_fields(
      const agenda::EntryHeader& header);
  // The group's title line, if any, then its data lines.
  static GroupOutput output_of(const agenda::EntryHeader& header, const pipeline::LineList& lines);
  // A group's entries: its data lines.
  static std::size_t count_entries(const pipeline::LineList& lines) { return lines.size(); }
};
static_assert(Format<Agenda, agenda::EntryHeader, pipeline::LineList>);

}  // namespace common::formats
