// Diagnostic renderings of errors: debug_quoted and the FormatError and
// IoError renderings built on it, for any payload bytes. A rendering is
// always valid UTF-8, holds no raw control character, is enclosed in double
// quotes, and reading its escapes back gives the payload again, byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/formats/format_error.h"
#include "common/system/io_error.h"
#include "common/text/debug_string.h"
#include "common/text/utf8.h"
#include "fuzz_support.h"

namespace {

using common::formats::FormatError;

// Picks the sequence length from the code point's range: the lead byte carries the top bits, each
// following byte six more. U+20AC takes three bytes: 0x20AC >> 12 is 2, giving E2, then 82 and AC.
// Surrogates and values above 0x10FFFF are not rejected here, so unquote has to rule them out
// before it calls this.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The hexadecimal number between braces at the start of `rest`, which is
// consumed; nothing when it is not there.
std::optional<std::uint32_t> braced_hex(std::string_view& rest) {
  if (!rest.starts_with('{')) return std::nullopt;
  const std::size_t close = rest.find('}');
  // `close` is also the digit count plus one: 1 means empty braces, and more than 9 means over
  // eight digits, whose top bits would be shifted out of the 32-bit value.
  if (close == std::string_view::npos || close == 1 || close > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : rest.substr(1, close - 1)) {
    // Each digit moves the earlier ones up four bits: for {e9}, 'e' gives 14, then 14 << 4 is 224,
    // and 9 makes it 233.
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value |= c - 'a' + 10;
    } else {
      return std::nullopt;  // lower-case hexadecimal only
    }
  }
  // Only a complete number is consumed; every failing return leaves `rest` as it was.
  rest.remove_prefix(close + 1);
  return value;
}

// The text a quoted rendering stands for; fails on anything that a reader
// could not take apart again.
std::string unquote(std::string_view quoted) {
  // The size test keeps a lone quote from counting as both ends, and keeps size() - 2 below from
  // wrapping around.
  fuzz::check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
              "the rendering is not enclosed in double quotes");
  std::string_view rest = quoted.substr(1, quoted.size() - 2);
  std::string out;
  while (!rest.empty()) {
    const char c = rest.front();
    rest.remove_prefix(1);
    // The enclosing quotes are already cut off and an escaped quote is consumed together with its
    // backslash, so a quote seen here would end the text early for a reader.
    fuzz::check(c != '"', "a double quote inside the rendering is not escaped");
    if (c != '\\') {
      out += c;
      continue;
    }
    // Reached when the closing quote was itself escaped: in "abc\" the last quote is stripped as
    // the end and the backslash has nothing left to escape.
    fuzz::check(!rest.empty(), "the rendering ends in a lone backslash");
    const char escape = rest.front();
    rest.remove_prefix(1);
    switch (escape) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      // Takes exactly one digit, so \01 reads as a NUL byte followed by the character 1.
      case '0': out += '\0'; break;
      case 'u': {
        const auto code_point = braced_hex(rest);
        fuzz::check(code_point.has_value(), "a \\u escape without a braced hex number");
        // These values have no valid UTF-8 form, so no well-formed character of a payload could
        // have produced them.
        fuzz::check(*code_point <= 0x10FFFF && (*code_point < 0xD800 || *code_point > 0xDFFF),
                    "a \\u escape that is not a Unicode scalar value");
        append_utf8(out, *code_point);
        break;
      }
      case 'x': {
        const auto byte = braced_hex(rest);
        fuzz::check(byte.has_value() && *byte <= 0xFF, "a \\x escape that is not one byte");
        // ASCII must come as itself or through another escape: \x{ff} gives back the byte FF,
        // while \x{41} fails.
        fuzz::check(*byte >= 0x80, "a \\x escape for an ASCII byte");
        out += static_cast<char>(*byte);
        break;
      }
      default: fuzz::fail("an unknown escape in the rendering");
    }
  }
  return out;
}

// Valid UTF-8 without C0 controls, DEL or C1 controls.
void check_clean_text(std::string_view rendering) {
  // Comes before the byte loop, which relies on it: in valid UTF-8, C2 is always a lead byte with
  // a continuation byte after it.
  fuzz::check(common::text::is_valid_utf8(rendering), "the rendering is not valid UTF-8");
  for (std::size_t i = 0; i < rendering.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rendering[i]);
    fuzz::check(byte >= 0x20 && byte != 0x7F, "the rendering holds a raw control character");
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, which the single-byte test above lets
    // through. C2 A0, the no-break space, is allowed.
    if (byte == 0xC2 && i + 1 < rendering.size()) {
      const auto next = static_cast<unsigned char>(rendering[i + 1]);
      fuzz::check(next < 0x80 || next > 0x9F, "the rendering holds a raw C1 control character");
    }
  }
}

void check_quoted(std::string_view payload, std::string_view quoted) {
  check_clean_text(quoted);
  fuzz::check(unquote(quoted) == payload, "the rendering does not give the payload back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);

  const std::string quoted = common::text::debug_quoted(payload);
  check_quoted(payload, quoted);
  // A character is escaped for what it is, not for what stands around it:
  // cut the payload at the character boundary nearest its middle.
  std::size_t cut = 0;
  // Stops at the first boundary at or past half the size, so the cut can land at the very end:
  // "a€" has four bytes, and the steps go 0, 1, 4. A length of zero still advances one byte, which
  // keeps the loop finite on ill-formed input.
  while (cut < payload.size() / 2) {
    const std::size_t length =
        common::text::utf8_sequence_length(std::string_view(payload).substr(cut));
    cut += length == 0 ? 1 : length;
  }
  const std::string left = common::text::debug_quoted(payload.substr(0, cut));
  const std::string right = common::text::debug_quoted(payload.substr(cut));
  // Drops the left closing quote and the right opening quote before joining: "a" and "b" become
  // "ab". An empty payload gives two empty pairs, which join to one.
  fuzz::check(left.substr(0, left.size() - 1) + right.substr(1) == quoted,
              "rendering two halves differs from rendering the whole");

  // InvalidHeader displays a fixed text without the payload. The others insert its raw bytes, so
  // the display text may be ill-formed and is not put through check_clean_text; only the debug
  // text is.
  const struct {
    FormatError error;
    std::string_view name;
    std::string display;
  } with_text[] = {
      {FormatError::invalid_header(payload), "InvalidHeader",
       "Header is invalid; it must be of the format "
       "Beraternummer;Mandantennummer;Abrechnungszeitraum (Example: 123;048274;11/2023)"},
      {FormatError::invalid_line(payload), "InvalidLine", "Line is not valid: " + payload},
      {FormatError::invalid_filename(payload), "InvalidFilename",
       "File name is not valid: " + payload},
      {FormatError::section_not_found(payload), "SectionNotFound",
       "Section " + payload + " not found"},
  };
  for (const auto& [error, name, display] : with_text) {
    fuzz::check(error.display() == display, "the display text does not hold the payload verbatim");
    const std::string debug = error.debug();
    check_clean_text(debug);
    // The size test makes the two parentheses distinct characters and keeps the length below from
    // wrapping. InvalidLine("a") has 16 characters and the name 11, so the cut takes 3 characters
    // from index 12: the quoted payload.
    fuzz::check(debug.starts_with(name) && debug.size() > name.size() + 1 &&
                    debug[name.size()] == '(' && debug.back() == ')',
                "the debug rendering is not Name(\"payload\")");
    check_quoted(payload,
                 std::string_view(debug).substr(name.size() + 1, debug.size() - name.size() - 2));
    fuzz::check(error.source() == nullptr, "a text variant has a cause");
  }

  // A record id of any bytes, shown as UTF-8, and a file name.
  const FormatError differs = FormatError::satzbeschreibung_differs(payload, payload);
  const std::string id = common::text::to_utf8_lossy(payload);
  fuzz::check(common::text::is_valid_utf8(id), "a record id is shown as ill-formed UTF-8");
  fuzz::check(differs.display() == "Satzbeschreibung " + id + " differs from the one in " + payload,
              "the SatzbeschreibungDiffers display text does not hold its payloads");
  const std::string differs_debug = differs.debug();
  check_clean_text(differs_debug);
  const std::string quoted_id = common::text::debug_quoted(id);
  check_quoted(id, quoted_id);
  // The frame is built from the whole quoted id instead of searching for the comma, because the
  // payload may hold commas and quotes itself.
  const std::string head = "SatzbeschreibungDiffers(" + quoted_id + ", ";
  fuzz::check(differs_debug.starts_with(head) && differs_debug.ends_with(')'),
              "the debug rendering is not SatzbeschreibungDiffers(\"id\", \"file\")");
  // The file name must give back the original bytes, whereas the id only gives back its converted
  // UTF-8 form.
  check_quoted(
      payload,
      std::string_view(differs_debug).substr(head.size(), differs_debug.size() - head.size() - 1));
  fuzz::check(differs.source() == nullptr, "SatzbeschreibungDiffers has a cause");

  // An I/O error with a message of any bytes.
  const FormatError io_error(
      common::system::IoError::with_message(common::system::ErrorKind::InvalidData, payload));
  fuzz::check(io_error.display() == "IoError occurred", "the IoError display text changed");
  const std::string debug = io_error.debug();
  check_clean_text(debug);
  constexpr std::string_view prefix = "IoError(Error { kind: InvalidData, message: ";
  constexpr std::string_view suffix = " })";
  // The frame is cut off by its fixed lengths, so a payload that contains " })" itself does no
  // harm.
  fuzz::check(debug.starts_with(prefix) && debug.ends_with(suffix),
              "the IoError debug rendering lost its frame");
  check_quoted(payload, std::string_view(debug).substr(
                            prefix.size(), debug.size() - prefix.size() - suffix.size()));
  // Unlike the variants above, this one wraps another error and has to expose it as its cause.
  fuzz::check(io_error.source() != nullptr, "IoError has no cause");
  return 0;
}
