/*
 * Builds the errors of the formats and renders each in three ways: a message for display, a debug
 * form with the kind's name, and a warning for a skipped file. A factory stores the kind with the
 * text or file name it carries, while the I/O constructor stores the underlying error instead.
 * Rendering then looks up the kind's row in one constant table, whose rows stand in the order of
 * the kinds, and fills the stored values into its pattern. A helper apart from this turns a caught
 * exception into a plain reason.
 */
#include "common/formats/format_error.h"

#include <array>
#include <cstddef>
#include <new>

#include <fmt/format.h>

#include "common/text/debug_string.h"
#include "common/text/utf8.h"

namespace common::formats {

using Kind = FormatError::Kind;

FormatError FormatError::invalid_header(std::string header) {
  return {Kind::InvalidHeader, std::move(header)};
}
FormatError FormatError::invalid_line(std::string line) {
  return {Kind::InvalidLine, std::move(line)};
}
FormatError FormatError::invalid_filename(std::string name) {
  return {Kind::InvalidFilename, std::move(name)};
}
FormatError FormatError::empty_file() { return {Kind::EmptyFile, {}}; }
FormatError FormatError::section_not_found(std::string section) {
  return {Kind::SectionNotFound, std::move(section)};
}
FormatError FormatError::beraternummer_not_found() { return {Kind::BeraternummerNotFound, {}}; }
FormatError FormatError::mandantennummer_not_found() { return {Kind::MandantennummerNotFound, {}}; }
FormatError FormatError::bewegungsdaten_not_found() { return {Kind::BewegungsdatenNotFound, {}}; }
FormatError FormatError::abrechnungszeitraum_not_found() {
  return {Kind::AbrechnungszeitraumNotFound, {}};
}

// The record id is raw bytes of a file in whatever encoding it has, so it is converted to UTF-8
// before it can reach a message; the file name is kept as given.
FormatError FormatError::satzbeschreibung_differs(std::string_view record_id,
                                                  std::string earlier_file) {
  FormatError error(Kind::SatzbeschreibungDiffers, text::to_utf8_lossy(record_id));
  error.earlier_file_ = std::move(earlier_file);
  return error;
}

FormatError FormatError::satzbeschreibung_not_found(std::string_view record_id) {
  return {Kind::SatzbeschreibungNotFound, text::to_utf8_lossy(record_id)};
}

FormatError FormatError::reading_failed(std::string reason) {
  return {Kind::ReadingFailed, std::move(reason)};
}

// The text stays out of this kind: display() names no detail, and only debug() and the skip
// warning show the wrapped error, through io_debug().
FormatError::FormatError(system::IoError error)
    : kind_(Kind::IoError), io_error_(std::move(error)) {}

namespace {

// What a kind carries besides itself.
enum class Payload { None, Text, TextAndFile, Io };

// Everything each kind renders. In `display` and `skip_reason`, {0} is the
// text payload, {1} the earlier file and {2} the I/O error's debug rendering.
struct KindTexts {
  // Must equal the row's index in KIND_TEXTS, as texts_of looks rows up by position.
  Kind kind;
  std::string_view name;  // as debug() shows it
  Payload payload;
  std::string_view display;
  std::string_view skip_reason;  // what the skip warning gives as the reason
};

// A new kind needs its row at the same position as in the enum, and the array size raised with it.
// A row left out at the end would be zero-filled and so carry kind 0, which in_kind_order rejects.
constexpr std::array<KindTexts, 13> KIND_TEXTS{{
    {Kind::InvalidHeader, "InvalidHeader", Payload::Text,
     "Header is invalid; it must be of the format "
     "Beraternummer;Mandantennummer;Abrechnungszeitraum (Example: 123;048274;11/2023)",
     "Header is invalid \"{0}\""},
    {Kind::InvalidLine, "InvalidLine", Payload::Text, "Line is not valid: {0}",
     "Line is invalid \"{0}\""},
    {Kind::InvalidFilename, "InvalidFilename", Payload::Text, "File name is not valid: {0}",
     "Filename is invalid \"{0}\""},
    {Kind::EmptyFile, "EmptyFile", Payload::None, "File is empty", "File is empty"},
    {Kind::IoError, "IoError", Payload::Io, "IoError occurred", "{2}"},
    {Kind::SectionNotFound, "SectionNotFound", Payload::Text, "Section {0} not found", ""},
    {Kind::BeraternummerNotFound, "BeraternummerNotFound", Payload::None, "Beraternummer not found",
     "Beraternummer not found"},
    {Kind::MandantennummerNotFound, "MandantennummerNotFound", Payload::None,
     "Mandantennummer not found", "Mandantennummer not found"},
    {Kind::BewegungsdatenNotFound, "BewegungsdatenNotFound", Payload::None,
     "Bewegungsdaten not found", "Bewegungsdaten not found"},
    {Kind::AbrechnungszeitraumNotFound, "AbrechnungszeitraumNotFound", Payload::None,
     "Abrechnungszeitraum not found", "Abrechnungszeitraum not found"},
    {Kind::SatzbeschreibungDiffers, "SatzbeschreibungDiffers", Payload::TextAndFile,
     "Satzbeschreibung {0} differs from the one in {1}",
     "Satzbeschreibung {0} differs from the one in {1}"},
    {Kind::SatzbeschreibungNotFound, "SatzbeschreibungNotFound", Payload::Text,
     "Satzbeschreibung {0} not found", "Satzbeschreibung {0} not found"},
    {Kind::ReadingFailed, "ReadingFailed", Payload::Text, "Reading files failed: {0}", ""},
}};

// Compares each row's kind with its index at compile time: SectionNotFound, the sixth row, must
// have the value 5.
constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < KIND_TEXTS.size(); ++i) {
    if (static_cast<std::size_t>(KIND_TEXTS[i].kind) != i) return false;
  }
  return true;
}
static_assert(in_kind_order(), "KIND_TEXTS lists the kinds in their order, one row each");

const KindTexts& texts_of(Kind kind) { return KIND_TEXTS[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view variant_name(Kind kind) { return texts_of(kind).name; }

// The null check comes first because rethrowing a null exception_ptr is undefined. bad_alloc is
// caught ahead of std::exception, its base, or its fixed wording would never be used.
std::string failure_reason(std::exception_ptr failure) {
  if (!failure) return "unknown failure";
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Empty for errors without an I/O error, so render can pass it for every kind.
std::string FormatError::io_debug() const { return io_error_ ? io_error_->debug() : std::string(); }

// Every pattern gets all three arguments, and fmt ignores those it does not name. Braces inside a
// payload are harmless, since only the pattern is parsed. With the text 100 and the earlier file
// a.txt, SatzbeschreibungDiffers gives "Satzbeschreibung 100 differs from the one in a.txt".
std::string FormatError::render(std::string_view pattern) const {
  return fmt::format(fmt::runtime(pattern), text_, earlier_file_, io_debug());
}

std::string FormatError::display() const { return render(texts_of(kind_).display); }

std::string FormatError::debug() const {
  const KindTexts& texts = texts_of(kind_);
  switch (texts.payload) {
    case Payload::None: return std::string(texts.name);
    case Payload::Text: return fmt::format("{}({})", texts.name, text::debug_quoted(text_));
    case Payload::TextAndFile:
      return fmt::format("{}({}, {})", texts.name, text::debug_quoted(text_),
                         text::debug_quoted(earlier_file_));
    case Payload::Io: return fmt::format("{}({})", texts.name, io_debug());
  }
  // Each Payload value returns above; this covers a value outside the enum, so that the function
  // cannot end without a result.
  return std::string(texts.name);
}

std::string skip_warning(const FormatError& error) {
  // A missing section has a warning of its own shape, with the debug
  // rendering, where every other kind gives its reason for skipping.
  if (error.kind() == Kind::SectionNotFound) {
    return fmt::format("    Section {} not found: {}", error.text(), error.debug());
  }
  return fmt::format("    Error while reading file, skipping it: {}",
                     error.render(texts_of(error.kind()).skip_reason));
}

}  // namespace common::formats
