// Agenda lines: for every ASCII line, the scan that classifies ASCII lines
// must answer exactly as the line patterns do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/formats/agenda_internal.h"
#include "common/text/utf8.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (!common::text::is_ascii(line)) return 0;
  namespace agenda = common::formats::agenda;
  fuzz::check(agenda::classify_ascii_line(line) == agenda::classify_line_by_patterns(line),
              "the ASCII scan and the line patterns disagree");
  return 0;
}
