// Lines that a format does not read as what they look like: a line that
// begins like a record but is left out, a title line that a later one
// replaces, a section header that is none. A format gathers them while it
// reads a file, on the reading thread, and names them in warnings when it
// adds the file, so that no record is dropped without a word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common::formats {

// A line of a file: its number, counted from 1, and its text without its
// line end.
struct NumberedLine {
  std::size_t number = 0;
  std::string text;

  bool operator==(const NumberedLine&) const = default;
};

// Lines of one kind in one file: how many, and the first few of them.
class LineSample {
 public:
  // The lines a warning shows; it counts the others.
  static constexpr std::size_t SHOWN = 3;

  void add(std::size_t number, std::string_view text) {
    if (first_.size() < SHOWN) first_.push_back({number, std::string(text)});
    ++count_;
  }
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::vector<NumberedLine>& first() const { return first_; }

  bool operator==(const LineSample&) const = default;

 private:
  std::size_t count_ = 0;
  std::vector<NumberedLine> first_;
};

// Whether the first field of a line (up to its first ';', or the whole line
// without one) is a number: one or more ASCII digits, blanks (space, tab)
// around them ignored. A carriage return left at the line's end counts as a
// blank. Such a line begins like a record: a personnel number, a record id.
bool first_field_is_number(std::string_view line);

// Agenda: the lines of export `file` that begin like an entry (their first
// field is a number) but do not have an entry's shape, and are left out.
void warn_entry_like_lines(std::string_view file, const LineSample& lines);
// Agenda: line `title` of export `file` stands as the title line of the
// import file in place of the title line in line `replaced`.
void warn_title_replaced(std::string_view file, const NumberedLine& title, std::size_t replaced);

// Why a LODAS line that looks like a section header is not read as the one
// it looks like.
enum class HeaderFault {
  BlankAfterBracket,  // "[Bewegungsdaten] ": a blank between "]" and the line end
  OtherLetterCase,    // "[BEWEGUNGSDATEN]": a header, but of no section the merge knows
  NoLineEnd,          // "[Bewegungsdaten]" as the file's last line, without a line end
};

// A LODAS line that looks like a section header but is not read as one, and
// for other letter case, the name of the section it looks like.
struct StrayHeader {
  NumberedLine line;
  HeaderFault fault;
  std::string_view section;  // for OtherLetterCase

  bool operator==(const StrayHeader&) const = default;
};

// LODAS: a line of `file` looks like a section header but is not read as
// the one it looks like.
void warn_stray_header(std::string_view file, const StrayHeader& header);
// LODAS: the lines of `file` that look like records but stand in no section
// of records, so they are not merged as records.
void warn_records_outside_sections(std::string_view file, const LineSample& lines);

}  // namespace common::formats
