#include "common/formats/agenda.h"

#include <fmt/format.h>

#include "common/formats/output_file.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/regex.h"
#include "common/utf8.h"

namespace common::formats {

namespace agenda {

namespace {

// The line patterns, with {d} for \d and {w} for \w:
// "^\d+;[\d\w,.]+;[\d\w,.]*;[\d\w,.]*;[\d\w,.]+" and "^[\w.]+;\w+;\w+;\w+;\w+".
constexpr std::string_view VALIDATE_LINE_REGEX = "^{d}+;[{w},.]+;[{w},.]*;[{w},.]*;[{w},.]+";
constexpr std::string_view VALIDATE_TITLE_LINE_REGEX = "^[{w}.]+;[{w}]+;[{w}]+;[{w}]+;[{w}]+";

struct LinePatterns {
  Regex data;
  Regex title;

  LinePatterns(std::string_view digit, std::string_view word, Regex::Subject subject)
      : data(instantiate(VALIDATE_LINE_REGEX, digit, word), subject),
        title(instantiate(VALIDATE_TITLE_LINE_REGEX, digit, word), subject) {}

  static std::string instantiate(std::string_view pattern, std::string_view digit,
                                 std::string_view word) {
    return fmt::format(fmt::runtime(pattern), fmt::arg("d", digit), fmt::arg("w", word));
  }
};

const LinePatterns& unicode_line_patterns() {
  static const LinePatterns patterns(DIGIT_CLASS, WORD_CLASS, Regex::Subject::ValidUtf8);
  return patterns;
}

// Most lines are ASCII. Within ASCII the word class is letters, digits and
// "_", and the digit class 0-9, so byte patterns answer exactly the same and
// run several times faster.
const LinePatterns& ascii_line_patterns() {
  static const LinePatterns patterns("[0-9]", "a-zA-Z0-9_", Regex::Subject::Ascii);
  return patterns;
}

// "[a-zA-Z0-9]+_[a-zA-Z0-9]+_((0[1-9]|1[0-2])_\d{4}).csv"
const Regex& period_regex() {
  static const Regex regex(
      fmt::format("[a-zA-Z0-9]+_[a-zA-Z0-9]+_((0[1-9]|1[0-2])_{0}{{4}}).csv", DIGIT_CLASS),
      Regex::Subject::ValidUtf8);
  return regex;
}

// "^[a-zA-Z0-9]+_([a-zA-Z0-9]+)_\d+_\d*.csv"
const Regex& client_regex() {
  static const Regex regex(
      fmt::format("^[a-zA-Z0-9]+_([a-zA-Z0-9]+)_{0}+_{0}*.csv", DIGIT_CLASS),
      Regex::Subject::ValidUtf8);
  return regex;
}

}  // namespace

std::string EntryHeader::display() const {
  return fmt::format("Mandantennummer: {}; Abrechnungszeitraum: {}", mandantennummer,
                     abrechnungszeitraum);
}

std::size_t EntryHeader::Hash::operator()(const EntryHeader& header) const {
  return hash_pair(header.mandantennummer, header.abrechnungszeitraum);
}

LineClass classify_line(std::string_view line) {
  const LinePatterns& patterns = is_ascii(line) ? ascii_line_patterns() : unicode_line_patterns();
  if (patterns.data.matches(line)) return LineClass::Data;
  if (patterns.title.matches(line)) return LineClass::Title;
  return LineClass::Invalid;
}

std::expected<AgendaLine, FormatError> AgendaLine::parse(std::string_view text) {
  switch (classify_line(text)) {
    case LineClass::Data: return AgendaLine{false, std::string(text)};
    case LineClass::Title: return AgendaLine{true, std::string(text)};
    case LineClass::Invalid: break;
  }
  return std::unexpected(FormatError::invalid_line(std::string(text)));
}

std::expected<EntryHeader, FormatError> header_from_file_name(const std::filesystem::path& path) {
  const auto name = platform::file_name_utf8(path);
  if (!name) return std::unexpected(FormatError::abrechnungszeitraum_not_found());
  const auto period = period_regex().search(*name);
  if (!period) return std::unexpected(FormatError::abrechnungszeitraum_not_found());
  const auto client = client_regex().search(*name);
  if (!client) return std::unexpected(FormatError::mandantennummer_not_found());
  return EntryHeader{std::string(client->groups[1]), std::string(period->groups[1]), {}};
}

}  // namespace agenda

std::expected<void, FormatError> Agenda::parse_file(const std::filesystem::path& path) {
  auto header = agenda::header_from_file_name(path);
  if (!header) return std::unexpected(header.error());

  if (auto read = platform::read_file(path, content_); !read) {
    warn_unreadable_file(read.error());
    return std::unexpected(read.error());
  }
  if (!is_valid_utf8(content_)) {
    const auto error =
        IoError::with_message(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
    warn_unreadable_file(error);
    return std::unexpected(error);
  }
  std::string_view text = content_;
  // Spreadsheet programs save CSV with a byte-order mark; it is no part of
  // the first line.
  if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());

  data_lines_.clear();
  std::optional<std::string_view> title_line;
  agenda::for_each_line(text, [&](std::string_view line) {
    switch (agenda::classify_line(line)) {
      case agenda::LineClass::Data: data_lines_.push_back(line); break;
      case agenda::LineClass::Title: title_line = line; break;
      case agenda::LineClass::Invalid: break;
    }
  });
  if (data_lines_.empty() && !title_line) return {};

  log::info("    Found {} entries", data_lines_.size());
  if (title_line) header->title_line.emplace(*title_line);
  // A group that exists keeps its header, and with it the first file's title.
  auto [group, created] = entries.find_or_insert(std::move(*header));
  for (const auto line : data_lines_) group.second.push_back(line);
  return {};
}

std::string Agenda::output_file_name(const agenda::EntryHeader& header) const {
  return fmt::format("Fehlzeiten_{}_{}_{}.{}", "Zusammenfassung", header.mandantennummer,
                     header.abrechnungszeitraum, file_extension.value_or("txt"));
}

std::expected<void, FormatError> Agenda::write_files() const {
  return write_groups(
      entries, [this](const agenda::EntryHeader& header) { return output_file_name(header); },
      [](const std::string& name, const agenda::EntryHeader& header,
         const LineList& lines) -> std::expected<std::size_t, IoError> {
        const std::string title = header.title_line ? *header.title_line + "\r\n" : std::string();
        std::vector<std::string_view> parts = lines.blocks();
        parts.insert(parts.begin(), title);
        const auto path = platform::path_from_utf8(name);
        if (auto written = replace_file(path, parts); !written) {
          return std::unexpected(written.error());
        }
        return count_entries(lines);
      });
}

}  // namespace common::formats
