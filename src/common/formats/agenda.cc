#include "common/formats/agenda_internal.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/log/log.h"
#include "common/pipeline/file_history.h"
#include "common/pipeline/file_replacer.h"
#include "common/system/paths.h"
#include "common/text/lines.h"
#include "common/text/regex.h"
#include "common/text/utf8.h"

namespace common::formats {

namespace agenda {

namespace {

// The bytes of a usual data line with its CR LF: "4711;U;06.11.2023;10.11.2023;8".
constexpr std::size_t USUAL_DATA_LINE = 32;

// The line patterns, with {d} for \d and {w} for \w:
// "^\d+;[\d\w,.]+;[\d\w,.]*;[\d\w,.]*;[\d\w,.]+" and "^[\w.]+;\w+;\w+;\w+;\w+".
constexpr std::string_view VALIDATE_LINE_REGEX = "^{d}+;[{w},.]+;[{w},.]*;[{w},.]*;[{w},.]+";
constexpr std::string_view VALIDATE_TITLE_LINE_REGEX = "^[{w}.]+;[{w}]+;[{w}]+;[{w}]+;[{w}]+";

struct LinePatterns {
  text::Regex data{instantiate(VALIDATE_LINE_REGEX), text::Regex::Subject::ValidUtf8};
  text::Regex title{instantiate(VALIDATE_TITLE_LINE_REGEX), text::Regex::Subject::ValidUtf8};

  static std::string instantiate(std::string_view pattern) {
    return fmt::format(fmt::runtime(pattern), fmt::arg("d", text::DIGIT_CLASS),
                       fmt::arg("w", text::WORD_CLASS));
  }
};

const LinePatterns& line_patterns() {
  static const LinePatterns patterns;
  return patterns;
}

// The character classes of the line patterns, restricted to ASCII, as bits.
enum CharClass : unsigned char {
  DIGIT = 1,        // \d
  WORD = 2,         // \w
  DATA_FIELD = 4,   // [\w,.]
  TITLE_FIRST = 8,  // [\w.]
};

constexpr std::array<unsigned char, 256> ASCII_CLASSES = [] {
  std::array<unsigned char, 256> classes{};
  const auto add = [&](unsigned char c, unsigned char bits) { classes[c] |= bits; };
  for (unsigned char c = '0'; c <= '9'; ++c) add(c, DIGIT | WORD | DATA_FIELD | TITLE_FIRST);
  for (unsigned char c = 'a'; c <= 'z'; ++c) add(c, WORD | DATA_FIELD | TITLE_FIRST);
  for (unsigned char c = 'A'; c <= 'Z'; ++c) add(c, WORD | DATA_FIELD | TITLE_FIRST);
  add('_', WORD | DATA_FIELD | TITLE_FIRST);
  add(',', DATA_FIELD);
  add('.', DATA_FIELD | TITLE_FIRST);
  return classes;
}();

// Five fields at the start of `line`, separated by ';', of the classes and
// least lengths given; anything may follow the fifth. No class holds ';', so
// each field ends at the first character outside it: one way to match at most.
bool starts_with_fields(std::string_view line, const CharClass (&classes)[5],
                        const std::size_t (&min_lengths)[5]) {
  std::size_t pos = 0;
  for (std::size_t field = 0; field < 5; ++field) {
    if (field > 0) {
      if (pos >= line.size() || line[pos] != ';') return false;
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < line.size() &&
           (ASCII_CLASSES[static_cast<unsigned char>(line[pos])] & classes[field])) {
      ++pos;
    }
    if (pos - start < min_lengths[field]) return false;
  }
  return true;
}

// "[a-zA-Z0-9]+_[a-zA-Z0-9]+_((0[1-9]|1[0-2])_\d{4}).csv"
const text::Regex& period_regex() {
  static const text::Regex regex(
      fmt::format("[a-zA-Z0-9]+_[a-zA-Z0-9]+_((0[1-9]|1[0-2])_{0}{{4}}).csv", text::DIGIT_CLASS),
      text::Regex::Subject::ValidUtf8);
  return regex;
}

// "^[a-zA-Z0-9]+_([a-zA-Z0-9]+)_\d+_\d*.csv"
const text::Regex& client_regex() {
  static const text::Regex regex(
      fmt::format("^[a-zA-Z0-9]+_([a-zA-Z0-9]+)_{0}+_{0}*.csv", text::DIGIT_CLASS),
      text::Regex::Subject::ValidUtf8);
  return regex;
}

}  // namespace

std::string EntryHeader::display() const {
  return fmt::format("Mandantennummer: {}; Abrechnungszeitraum: {}", mandantennummer,
                     abrechnungszeitraum);
}

std::size_t EntryHeader::Hash::operator()(const EntryHeader& header) const {
  return pipeline::hash_pair(header.mandantennummer, header.abrechnungszeitraum);
}

LineClass classify_line_by_patterns(std::string_view line) {
  const LinePatterns& patterns = line_patterns();
  if (patterns.data.matches(line)) return LineClass::Data;
  if (patterns.title.matches(line)) return LineClass::Title;
  return LineClass::Invalid;
}

LineClass classify_ascii_line(std::string_view line) {
  if (starts_with_fields(line, {DIGIT, DATA_FIELD, DATA_FIELD, DATA_FIELD, DATA_FIELD},
                         {1, 1, 0, 0, 1})) {
    return LineClass::Data;
  }
  if (starts_with_fields(line, {TITLE_FIRST, WORD, WORD, WORD, WORD}, {1, 1, 1, 1, 1})) {
    return LineClass::Title;
  }
  return LineClass::Invalid;
}

std::expected<EntryHeader, FormatError> header_from_file_name(const std::filesystem::path& path) {
  const auto name = system::file_name_utf8(path);
  if (!name) return std::unexpected(FormatError::abrechnungszeitraum_not_found());
  const auto period = period_regex().search(*name);
  if (!period) return std::unexpected(FormatError::abrechnungszeitraum_not_found());
  const auto client = client_regex().search(*name);
  if (!client) return std::unexpected(FormatError::mandantennummer_not_found());
  return EntryHeader{std::string(client->groups[1]), std::string(period->groups[1]), {}};
}

std::expected<ClassifiedExport, FormatError> classify_export(const std::filesystem::path& path,
                                                             const FileContent& content) {
  auto header = header_from_file_name(path);
  if (!header) return std::unexpected(header.error());
  if (!content) return std::unexpected(content.error());
  // Most exports are ASCII through and through; their lines need neither the
  // UTF-8 check nor a look for characters beyond ASCII.
  const std::size_t first_beyond_ascii = text::find_beyond_ascii(*content);
  if (first_beyond_ascii < content->size() && !text::is_valid_utf8(*content)) {
    return std::unexpected(system::IoError::with_message(system::ErrorKind::InvalidData,
                                                         "stream did not contain valid UTF-8"));
  }
  // Spreadsheet programs save CSV with a byte-order mark.
  std::string_view text = text::without_bom(*content);

  ClassifiedExport file;
  file.header = std::move(*header);
  // Room for as many hashes as lines of the usual length fit in the export,
  // so that the list is mostly made once.
  file.records.reserve(text.size() / USUAL_DATA_LINE + 1);
  std::uint64_t added = 0;  // the bytes the lines before add to the group
  std::vector<DataRun>& runs = file.data_runs;
  const char* const text_end = text.data() + text.size();
  const auto add_data_line = [&](std::string_view line) {
    ++file.data_lines;
    file.records.push_back({pipeline::hash_of_record(line), added, line});
    added += line.size() + pipeline::CRLF.size();
    const char* const end = line.data() + line.size();
    const bool crlf = text_end - end >= 2 && end[0] == '\r' && end[1] == '\n';
    const auto offset = static_cast<std::size_t>(line.data() - content->data());
    if (crlf && !runs.empty() && runs.back().ends_with_crlf &&
        runs.back().offset + runs.back().size == offset) {
      runs.back().size += line.size() + 2;
      ++runs.back().lines;
    } else {
      runs.push_back({offset, line.size() + (crlf ? 2 : 0), 1, crlf});
    }
  };
  // The first byte beyond ASCII at or after the line at hand: a line that
  // ends before it is ASCII. Found anew only past it, so an export beyond
  // ASCII is looked through once, not line by line.
  const char* beyond_ascii = content->data() + first_beyond_ascii;
  std::optional<std::string_view> title_line;
  std::size_t line_number = 0;
  text::for_each_line(text, [&](std::string_view line) {
    ++line_number;
    if (beyond_ascii < line.data()) {
      const auto rest = text.substr(static_cast<std::size_t>(line.data() - text.data()));
      beyond_ascii = line.data() + text::find_beyond_ascii(rest);
    }
    // Most payroll lines are ASCII, and within ASCII the patterns' classes
    // are plain: a scan answers the same, many times faster.
    const bool ascii_line = beyond_ascii >= line.data() + line.size();
    switch (ascii_line ? classify_ascii_line(line) : classify_line_by_patterns(line)) {
      case LineClass::Data: add_data_line(line); break;
      case LineClass::Title:
        // The last line of title shape is the title; the first is kept in
        // mind to tell that a later one replaced it.
        if (!title_line) file.first_title_line_number = line_number;
        title_line = line;
        file.title_line_number = line_number;
        break;
      case LineClass::Invalid:
        // Sums, notes and blank lines are left out without a word; a line
        // that begins with a personnel number is most likely an absence of
        // the wrong shape.
        if (first_field_is_number(line)) file.entry_like_lines.add(line_number, line);
        break;
    }
  });
  if (title_line) file.header.title_line.emplace(*title_line);
  return file;
}

}  // namespace agenda

Agenda::Prepared Agenda::prepare_file(const std::filesystem::path& path,
                                      const FileContent& content) {
  return agenda::classify_export(path, content);
}

std::expected<void, FormatError> Agenda::add_file(const std::filesystem::path& path,
                                                  const FileContent& content, Prepared&& prepared) {
  if (!prepared) {
    // A file that cannot be read, or is not UTF-8, is reported here and once
    // more by the reading pass; a name without the numbers only there.
    if (prepared.error().source() != nullptr) warn_skipped_file(prepared.error());
    return std::unexpected(std::move(prepared.error()));
  }
  agenda::ClassifiedExport& file = *prepared;
  const bool adds_to_a_group = file.data_lines > 0 || file.header.title_line;
  if (!adds_to_a_group && file.entry_like_lines.empty()) return {};

  log::info("    Found {} entries", file.data_lines);
  if (!file.entry_like_lines.empty()) {
    warn_entry_like_lines(system::file_name_lossy(path), file.entry_like_lines);
  }
  if (!adds_to_a_group) return {};
  // A group that exists keeps its header, and with it the first file's title.
  auto [group, made] = entries_.find_or_insert(std::move(file.header));
  const auto& title = group.first.title_line;
  if (made && title && file.title_line_number != file.first_title_line_number) {
    warn_title_replaced(system::file_name_lossy(path), {file.title_line_number, *title},
                        file.first_title_line_number);
  }
  for (const agenda::DataRun& run : file.data_runs) {
    const std::string_view lines = content->substr(run.offset, run.size);
    if (run.ends_with_crlf) {
      group.second.append_crlf_lines(lines, run.lines);
    } else {
      group.second.push_back(lines);
    }
  }
  return {};
}

std::pair<std::string_view, std::string_view> Agenda::output_name_fields(
    const agenda::EntryHeader& header) {
  return {header.mandantennummer, header.abrechnungszeitraum};
}

GroupOutput Agenda::output_of(const agenda::EntryHeader& header, const pipeline::LineList& lines) {
  return {header.title_line ? *header.title_line + "\r\n" : std::string(), lines.blocks(),
          count_entries(lines)};
}

}  // namespace common::formats
