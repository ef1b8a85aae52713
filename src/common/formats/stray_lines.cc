/*
 * One test here tells whether a line begins like an entry; the other functions log warnings about
 * lines that were left out or read differently than they look. Each warning names the file and
 * line numbers or counts, and quotes the text through debug_quoted.
 */
#include "common/formats/stray_lines.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/log/log.h"
#include "common/text/debug_string.h"

namespace common::formats {

namespace {

// The carriage return counts as blank, so a line that still carries one at its end is judged like
// any other.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// `line 3 "4714;U;;;4,0", line 4 "..."`, and ` and 5 more` for those not
// shown. Each text is quoted with its control characters escaped, so that
// a blank at either end, a tab or a stray carriage return can be seen.
std::string sample_text(const LineSample& lines) {
  std::string text;
  for (const NumberedLine& line : lines.first()) {
    if (!text.empty()) text += ", ";
    text += fmt::format("line {} {}", line.number, text::debug_quoted(line.text));
  }
  // count() covers all the lines and first() just those kept for display: 8 counted with 3 kept
  // adds " and 5 more".
  if (lines.count() > lines.first().size()) {
    text += fmt::format(" and {} more", lines.count() - lines.first().size());
  }
  return text;
}

}  // namespace

bool first_field_is_number(std::string_view line) {
  // Without a semicolon find gives npos, and the whole line is taken as the field.
  std::string_view field = line.substr(0, line.find(';'));
  while (!field.empty() && is_blank(field.front())) field.remove_prefix(1);
  while (!field.empty() && is_blank(field.back())) field.remove_suffix(1);
  // all_of is true for an empty range, so a blank field must be ruled out first. " 4714 ;U"
  // passes; ";U", "47 14;U" and "-5;U" do not.
  return !field.empty() &&
         std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void warn_entry_like_lines(std::string_view file, const LineSample& lines) {
  log::warn("    Left out {} lines of {} that begin like an entry but do not have its shape: {}",
            lines.count(), file, sample_text(lines));
}

void warn_title_replaced(std::string_view file, const NumberedLine& title, std::size_t replaced) {
  log::warn("    Took line {} of {} as the title line in place of line {}: {}", title.number, file,
            replaced, text::debug_quoted(title.text));
}

void warn_stray_header(std::string_view file, const StrayHeader& header) {
  std::string reason;
  switch (header.fault) {
    case HeaderFault::BlankAfterBracket: reason = "blank after \"]\""; break;
    case HeaderFault::OtherLetterCase:
      // The section's expected spelling goes into the reason, next to the quoted line with the
      // spelling found, so the two can be compared.
      reason = fmt::format("other letter case than [{}]", header.section);
      break;
    case HeaderFault::NoLineEnd: reason = "no line end after it"; break;
  }
  log::warn("    Line {} of {} is not read as the section header it looks like ({}): {}",
            header.line.number, file, reason, text::debug_quoted(header.line.text));
}

void warn_records_outside_sections(std::string_view file, const LineSample& lines) {
  log::warn("    {} lines of {} look like records but stand in no section of records: {}",
            lines.count(), file, sample_text(lines));
}

}  // namespace common::formats
