#include "common/formats/format_error.h"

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

FormatError FormatError::satzbeschreibung_differs(std::string_view record_id,
                                                  std::string earlier_file) {
  FormatError error(Kind::SatzbeschreibungDiffers, text::to_utf8_lossy(record_id));
  error.earlier_file_ = std::move(earlier_file);
  return error;
}

FormatError::FormatError(system::IoError error)
    : kind_(Kind::IoError), io_error_(std::move(error)) {}

std::string_view variant_name(Kind kind) {
  switch (kind) {
    case Kind::InvalidHeader: return "InvalidHeader";
    case Kind::InvalidLine: return "InvalidLine";
    case Kind::InvalidFilename: return "InvalidFilename";
    case Kind::EmptyFile: return "EmptyFile";
    case Kind::IoError: return "IoError";
    case Kind::SectionNotFound: return "SectionNotFound";
    case Kind::BeraternummerNotFound: return "BeraternummerNotFound";
    case Kind::MandantennummerNotFound: return "MandantennummerNotFound";
    case Kind::BewegungsdatenNotFound: return "BewegungsdatenNotFound";
    case Kind::AbrechnungszeitraumNotFound: return "AbrechnungszeitraumNotFound";
    case Kind::SatzbeschreibungDiffers: return "SatzbeschreibungDiffers";
  }
  return "FormatError";
}

std::string FormatError::display() const {
  switch (kind_) {
    case Kind::InvalidHeader:
      return "Header is invalid; it must be of the format "
             "Beraternummer;Mandantennummer;Abrechnungszeitraum (Example: 123;048274;11/2023)";
    case Kind::InvalidLine: return fmt::format("Line is not valid: {}", text_);
    case Kind::InvalidFilename: return fmt::format("File name is not valid: {}", text_);
    case Kind::EmptyFile: return "File is empty";
    case Kind::IoError: return "IoError occurred";
    case Kind::SectionNotFound: return fmt::format("Section {} not found", text_);
    case Kind::BeraternummerNotFound: return "Beraternummer not found";
    case Kind::MandantennummerNotFound: return "Mandantennummer not found";
    case Kind::BewegungsdatenNotFound: return "Bewegungsdaten not found";
    case Kind::AbrechnungszeitraumNotFound: return "Abrechnungszeitraum not found";
    case Kind::SatzbeschreibungDiffers:
      return fmt::format("Satzbeschreibung {} differs from the one in {}", text_, earlier_file_);
  }
  return {};
}

std::string FormatError::debug() const {
  const auto name = variant_name(kind_);
  switch (kind_) {
    case Kind::InvalidHeader:
    case Kind::InvalidLine:
    case Kind::InvalidFilename:
    case Kind::SectionNotFound: return fmt::format("{}({})", name, text::debug_quoted(text_));
    case Kind::IoError: return fmt::format("{}({})", name, io_error_->debug());
    case Kind::SatzbeschreibungDiffers:
      return fmt::format("{}({}, {})", name, text::debug_quoted(text_),
                         text::debug_quoted(earlier_file_));
    default: return std::string(name);
  }
}

}  // namespace common::formats
