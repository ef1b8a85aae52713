// One Agenda export line as a data line or a column-title line, or the
// InvalidLine error carrying it: line by line what the reading pass does to
// whole exports (agenda::classify_export), for tests and fuzz targets.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/formats/agenda_internal.h"
#include "common/formats/format_error.h"
#include "common/text/utf8.h"

namespace test_support {

// The class of one line as classify_export finds it: for an ASCII line by a
// scan, for any other by the patterns.
inline common::formats::agenda::LineClass classify_line(std::string_view line) {
  namespace agenda = common::formats::agenda;
  return common::text::is_ascii(line) ? agenda::classify_ascii_line(line)
                                      : agenda::classify_line_by_patterns(line);
}

struct AgendaLine {
  bool is_title_line = false;
  std::string line;

  // `text` is one line without its end.
  static std::expected<AgendaLine, common::formats::FormatError> parse(std::string_view text) {
    using common::formats::agenda::LineClass;
    switch (classify_line(text)) {
      case LineClass::Data: return AgendaLine{false, std::string(text)};
      case LineClass::Title: return AgendaLine{true, std::string(text)};
      case LineClass::Invalid: break;
    }
    return std::unexpected(common::formats::FormatError::invalid_line(std::string(text)));
  }
};

}  // namespace test_support
