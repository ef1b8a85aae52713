// The error type of the formats and their passes. A converter reports every
// failure of a file or a pass as one of these values; the reading pass turns
// each into its own warning, the tool into its error report. Below it, the
// system layer's calls fail with an IoError, which converts into one of these
// unchanged; beside it, the log's set-up fails with a LogSetupError, and a run
// ends with a RunError that wraps either.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/system/io_error.h"

namespace common::formats {

class FormatError {
 public:
  // The kinds are the error type's design, shared with the tools' error
  // reports and logs: InvalidHeader, InvalidLine, InvalidFilename, EmptyFile
  // and SectionNotFound are built by no reader today, and stay so that every
  // rendering of every kind stays defined. Their order is that of the table
  // of their texts in format_error.cc.
  enum class Kind {
    InvalidHeader,
    InvalidLine,
    InvalidFilename,
    EmptyFile,
    IoError,
    SectionNotFound,
    BeraternummerNotFound,
    MandantennummerNotFound,
    BewegungsdatenNotFound,
    AbrechnungszeitraumNotFound,
    SatzbeschreibungDiffers,
    SatzbeschreibungNotFound,
    ReadingFailed,
  };

  static FormatError invalid_header(std::string header);
  static FormatError invalid_line(std::string line);
  static FormatError invalid_filename(std::string name);
  static FormatError empty_file();
  static FormatError section_not_found(std::string section);
  static FormatError beraternummer_not_found();
  static FormatError mandantennummer_not_found();
  static FormatError bewegungsdaten_not_found();
  static FormatError abrechnungszeitraum_not_found();
  // A file whose data records use `record_id` describes it otherwise than
  // the file `earlier_file` did before it. The id is kept as UTF-8, its
  // ill-formed bytes replaced by U+FFFD.
  static FormatError satzbeschreibung_differs(std::string_view record_id, std::string earlier_file);
  // A file with record descriptions of its own has a data record whose id
  // `record_id` none of them describes, kept as UTF-8 like the one above.
  static FormatError satzbeschreibung_not_found(std::string_view record_id);
  // Reading stopped for a fault of the program rather than of a file: an
  // exception on a thread that walked, read or prepared files, told by
  // `reason` (failure_reason). It ends the run; no file is skipped for it.
  static FormatError reading_failed(std::string reason);

  // Every I/O failure becomes an IoError, carrying the I/O error unchanged;
  // implicit, so that a pass returns a system call's failure as it is.
  FormatError(system::IoError error);

  Kind kind() const { return kind_; }
  // The text payload of InvalidHeader, InvalidLine, InvalidFilename and
  // SectionNotFound, the record id of SatzbeschreibungDiffers and
  // SatzbeschreibungNotFound and the reason of ReadingFailed; empty for the
  // others.
  const std::string& text() const { return text_; }
  // The earlier file of SatzbeschreibungDiffers; empty for the others.
  const std::string& earlier_file() const { return earlier_file_; }

  // The user-facing text, e.g. "Section Bewegungsdaten not found".
  std::string display() const;
  // The variant's name and payload, e.g. SectionNotFound("Bewegungsdaten"),
  // or SatzbeschreibungDiffers("10", "Januar.txt") for two.
  std::string debug() const;
  // The underlying cause: the I/O error of an IoError, nothing otherwise.
  const system::IoError* source() const { return io_error_ ? &*io_error_ : nullptr; }

 private:
  friend std::string skip_warning(const FormatError& error);

  // `pattern` with {0} the text, {1} the earlier file and {2} the I/O
  // error's debug rendering.
  std::string render(std::string_view pattern) const;
  // The I/O error's debug rendering; empty for every other kind.
  std::string io_debug() const;

  FormatError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string earlier_file_;
  std::optional<system::IoError> io_error_;
};

std::string_view variant_name(FormatError::Kind kind);

// What an exception tells of a failure: "not enough memory" for
// std::bad_alloc, what() of any other std::exception, "unknown failure" for
// anything else.
std::string failure_reason(std::exception_ptr failure);

// The reading pass's warning for a file it skips because of `error`, e.g.
// "    Error while reading file, skipping it: Beraternummer not found".
std::string skip_warning(const FormatError& error);

}  // namespace common::formats
