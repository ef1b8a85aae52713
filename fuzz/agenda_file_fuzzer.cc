// Agenda export content: the input bytes become one export file in an empty
// working folder; the converter parses it and writes its group. The written
// import file must hold exactly the lines the parser accepted: the last title
// line first, then every data line in file order, each once, byte for byte,
// each ended by CR LF. The expected lines are worked out here from
// classify_line and for_each_line, and for ASCII lines classify_line is
// checked against a plain reading of the two line shapes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/formats/agenda_internal.h"
#include "common/text/lines.h"
#include "common/text/utf8.h"
#include "fuzz_support.h"
#include "support/agenda_line.h"
#include "support/converter_peer.h"
#include "support/parse_file.h"

namespace {

namespace fs = std::filesystem;
using common::formats::agenda::LineClass;

constexpr std::string_view INPUT_NAME = "Export_048274_11_2023.csv";
constexpr std::string_view OUTPUT_NAME = "Fehlzeiten_Zusammenfassung_048274_11_2023.csv";

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_field_char(char c) { return is_word(c) || c == ',' || c == '.'; }

// The length of the run of characters from `pos` for which `accept` holds.
template <typename Accept>
std::size_t run(std::string_view line, std::size_t pos, Accept accept) {
  std::size_t end = pos;
  while (end < line.size() && accept(line[end])) ++end;
  return end - pos;
}

// "^\d+;[\d\w,.]+;[\d\w,.]*;[\d\w,.]*;[\d\w,.]+" on an ASCII line. Every run
// stops at the ';' that must follow it, so no backtracking is needed.
bool ascii_data_line(std::string_view line) {
  std::size_t pos = 0;
  const auto field = [&](auto accept, bool non_empty, bool semicolon) {
    const std::size_t length = run(line, pos, accept);
    if (non_empty && length == 0) return false;
    pos += length;
    if (!semicolon) return true;
    if (pos >= line.size() || line[pos] != ';') return false;
    ++pos;
    return true;
  };
  return field(is_digit, true, true) && field(is_field_char, true, true) &&
         field(is_field_char, false, true) && field(is_field_char, false, true) &&
         field(is_field_char, true, false);
}

// "^[\w.]+;\w+;\w+;\w+;\w+" on an ASCII line.
bool ascii_title_line(std::string_view line) {
  std::size_t pos = 0;
  const auto field = [&](auto accept, bool semicolon) {
    const std::size_t length = run(line, pos, accept);
    if (length == 0) return false;
    pos += length;
    if (!semicolon) return true;
    if (pos >= line.size() || line[pos] != ';') return false;
    ++pos;
    return true;
  };
  const auto word_or_dot = [](char c) { return is_word(c) || c == '.'; };
  return field(word_or_dot, true) && field(is_word, true) && field(is_word, true) &&
         field(is_word, true) && field(is_word, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::write_input_file(INPUT_NAME, data, size);

  common::formats::Agenda agenda;
  const auto parsed = test_support::parse_file(agenda, fs::absolute(INPUT_NAME));

  if (!common::text::is_valid_utf8(input)) {
    fuzz::check(!parsed, "content that is not UTF-8 was accepted");
    fuzz::check(parsed.error().kind() == common::formats::FormatError::Kind::IoError,
                "content that is not UTF-8 did not give IoError");
    fuzz::check(agenda.entries().empty(), "a rejected file left entries behind");
    return 0;
  }
  fuzz::check(parsed.has_value(), "a well-formed UTF-8 file was rejected");

  // What the written file must hold.
  std::string_view text = input;
  if (text.starts_with(common::text::UTF8_BOM)) text.remove_prefix(common::text::UTF8_BOM.size());
  std::optional<std::string_view> title;
  std::vector<std::string_view> data_lines;
  std::size_t line_count = 0;
  std::size_t consumed = 0;
  common::text::for_each_line(text, [&](std::string_view line) {
    ++line_count;
    // Each line lies in the text where the previous one ended, minus its
    // ending, and never holds a line feed.
    fuzz::check(line.data() == text.data() + consumed, "for_each_line skipped bytes");
    fuzz::check(line.find('\n') == std::string_view::npos, "a line holds a line feed");
    consumed += line.size();
    if (consumed < text.size() && text[consumed] == '\r') ++consumed;
    if (consumed < text.size()) {
      fuzz::check(text[consumed] == '\n', "a line did not end at a line feed");
      ++consumed;
    }
    const LineClass kind = test_support::classify_line(line);
    if (is_ascii(line)) {
      const LineClass plain = ascii_data_line(line)    ? LineClass::Data
                              : ascii_title_line(line) ? LineClass::Title
                                                       : LineClass::Invalid;
      fuzz::check(kind == plain, "classify_line disagrees with the line shapes on an ASCII line");
    }
    const auto agenda_line = test_support::AgendaLine::parse(line);
    fuzz::check(agenda_line.has_value() == (kind != LineClass::Invalid),
                "AgendaLine::parse disagrees with classify_line");
    if (agenda_line) {
      fuzz::check(agenda_line->line == line, "AgendaLine::parse changed the line");
      fuzz::check(agenda_line->is_title_line == (kind == LineClass::Title),
                  "AgendaLine::parse took a line for the wrong kind");
    }
    if (kind == LineClass::Data) data_lines.push_back(line);
    if (kind == LineClass::Title) title = line;
  });
  fuzz::check(consumed == text.size(), "for_each_line did not reach the end of the text");
  const bool open_last_line = !text.empty() && text.back() != '\n';
  fuzz::check(line_count == common::text::count_line_feeds(text) + (open_last_line ? 1 : 0),
              "for_each_line does not find a line per line feed and an open last line");

  if (data_lines.empty() && !title) {
    fuzz::check(agenda.entries().empty(), "a file without accepted lines made a group");
    const auto written = agenda.write_files();
    fuzz::check(written.has_value(), "writing nothing failed");
    fuzz::check(!fs::exists(OUTPUT_NAME), "an import file was written for no entries");
    return 0;
  }

  fuzz::check(agenda.entries().size() == 1, "one export did not make exactly one group");
  const auto& [header, lines] = *agenda.entries().begin();
  fuzz::check(header.mandantennummer == "048274" && header.abrechnungszeitraum == "11_2023",
              "the group's key does not come from the file name");
  fuzz::check(header.title_line == (title ? std::optional<std::string>(*title) : std::nullopt),
              "the group's title line is not the file's last title line");
  fuzz::check(lines.size() == data_lines.size(),
              "the group's entry count is not its number of data lines");

  common::formats::FormatConverterTestPeer::set_file_extension(agenda, "csv");
  const auto written = agenda.write_files();
  fuzz::check(written.has_value(), "writing the import file failed");

  std::string expected;
  if (title) expected.append(*title).append("\r\n");
  for (const auto line : data_lines) expected.append(line).append("\r\n");
  const auto output = fuzz::read_whole(OUTPUT_NAME);
  fuzz::check(output.has_value(), "the import file is missing");
  fuzz::check(*output == expected, "the import file does not hold exactly the accepted lines");

  for (const auto& entry : fs::directory_iterator(".")) {
    const auto name = entry.path().filename().string();
    fuzz::check(name == INPUT_NAME || name == OUTPUT_NAME, "a stray file was left: " + name);
  }
  return 0;
}
