/*
 * Pins the exact texts that a FormatError and its two helpers produce, so a change of wording,
 * quoting or escaping fails here. Two tables pair an error with its expected strings: one covers
 * display() and debug(), the other the log line built by skip_warning. The remaining tests check
 * which errors carry an underlying cause and how failure_reason turns a caught exception into
 * plain text. Texts that come from the system error are taken from IoError at run time instead of
 * being spelled out, since their wording can vary by platform.
 */
#include "common/formats/format_error.h"

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace common::formats {
namespace {

// display() inserts the argument as it is, while debug() writes the variant's name and quotes and
// escapes the argument: a tab stays a tab in the first and becomes \t in the second. Bytes that
// are not UTF-8 come out as U+FFFD in both. In "S\xE4tze" the byte E4 opens a three-byte sequence,
// but "t" cannot continue it, so that one byte is replaced and "tze" survives. The valid
// "Übersicht.csv" passes unchanged.
TEST(FormatError, RendersEveryVariant) {
  const struct {
    FormatError error;
    std::string display;
    std::string debug;
  } cases[] = {
      {FormatError::invalid_header("a;b"),
       "Header is invalid; it must be of the format "
       "Beraternummer;Mandantennummer;Abrechnungszeitraum (Example: 123;048274;11/2023)",
       R"(InvalidHeader("a;b"))"},
      {FormatError::invalid_line(""), "Line is not valid: ", R"(InvalidLine(""))"},
      {FormatError::invalid_line("4711;\"U\"\n"), "Line is not valid: 4711;\"U\"\n",
       R"(InvalidLine("4711;\"U\"\n"))"},
      {FormatError::invalid_filename("Übersicht.csv"), "File name is not valid: Übersicht.csv",
       R"(InvalidFilename("Übersicht.csv"))"},
      {FormatError::empty_file(), "File is empty", "EmptyFile"},
      {FormatError::section_not_found("Bewegungsdaten"), "Section Bewegungsdaten not found",
       R"(SectionNotFound("Bewegungsdaten"))"},
      {FormatError::beraternummer_not_found(), "Beraternummer not found", "BeraternummerNotFound"},
      {FormatError::mandantennummer_not_found(), "Mandantennummer not found",
       "MandantennummerNotFound"},
      {FormatError::bewegungsdaten_not_found(), "Bewegungsdaten not found",
       "BewegungsdatenNotFound"},
      {FormatError::abrechnungszeitraum_not_found(), "Abrechnungszeitraum not found",
       "AbrechnungszeitraumNotFound"},
      {FormatError::satzbeschreibung_differs("10", "Januar.txt"),
       "Satzbeschreibung 10 differs from the one in Januar.txt",
       R"(SatzbeschreibungDiffers("10", "Januar.txt"))"},
      {FormatError::satzbeschreibung_differs("S\xE4tze\"", "a\tb.csv"),
       "Satzbeschreibung S\uFFFDtze\" differs from the one in a\tb.csv",
       "SatzbeschreibungDiffers(\"S\uFFFDtze\\\"\", \"a\\tb.csv\")"},
      {FormatError::satzbeschreibung_not_found("S\xE4tze\""),
       "Satzbeschreibung S\uFFFDtze\" not found", "SatzbeschreibungNotFound(\"S\uFFFDtze\\\"\")"},
      {FormatError::reading_failed("not enough memory"), "Reading files failed: not enough memory",
       R"(ReadingFailed("not enough memory"))"},
      {FormatError(system::IoError::from_errno(ENOENT)), "IoError occurred",
       "IoError(" + system::IoError::from_errno(ENOENT).debug() + ")"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every variant that differs.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // The header itself is shown only in the debug rendering.
  EXPECT_EQ(FormatError::invalid_header("x").display(),
            FormatError::invalid_header("a;b").display());
}

TEST(FormatError, OnlyIoErrorHasASource) {
  // Copy-initialisation from an IoError compiles only while that conversion stays implicit.
  const FormatError io = system::IoError::from_errno(EACCES);
  // ASSERT stops the test on null, because the pointer is dereferenced below.
  ASSERT_NE(io.source(), nullptr);
  EXPECT_EQ(io.kind(), FormatError::Kind::IoError);
  EXPECT_EQ(io.source()->display(), system::IoError::from_errno(EACCES).display());
  EXPECT_EQ(FormatError::section_not_found("x").source(), nullptr);
  EXPECT_EQ(FormatError::empty_file().source(), nullptr);
  EXPECT_EQ(FormatError::satzbeschreibung_differs("1", "a.txt").source(), nullptr);
  EXPECT_EQ(FormatError::reading_failed("x").source(), nullptr);
}

// An exception derived from std::exception gives its what() text, but bad_alloc gets fixed words,
// as its what() is left to the implementation.
TEST(FailureReason, TellsWhatAnExceptionSays) {
  EXPECT_EQ(failure_reason(std::make_exception_ptr(std::bad_alloc())), "not enough memory");
  EXPECT_EQ(failure_reason(std::make_exception_ptr(std::runtime_error("slots overrun"))),
            "slots overrun");
  // An int has no what(), so this needs a fallback for thrown types outside std::exception.
  EXPECT_EQ(failure_reason(std::make_exception_ptr(42)), "unknown failure");
  // A null exception_ptr must be answered before any rethrow, since std::rethrow_exception
  // requires a non-null one.
  EXPECT_EQ(failure_reason(nullptr), "unknown failure");
}

// The warnings have a wording of their own, apart from display(): header, line and file name stand
// between quotes that are not escaped, so a"b appears as "a"b". An IoError shows its debug text. A
// missing section is the exception, with its own opening and the debug rendering after the colon.
// The four leading spaces are part of the text.
TEST(SkipWarning, HasOneTextPerVariant) {
  const struct {
    FormatError error;
    std::string warning;
  } cases[] = {
      {FormatError::invalid_header("a\"b"),
       "    Error while reading file, skipping it: Header is invalid \"a\"b\""},
      {FormatError::invalid_line("4711;\"U\""),
       "    Error while reading file, skipping it: Line is invalid \"4711;\"U\"\""},
      {FormatError::invalid_filename("x.csv"),
       "    Error while reading file, skipping it: Filename is invalid \"x.csv\""},
      {FormatError::empty_file(), "    Error while reading file, skipping it: File is empty"},
      {FormatError(system::IoError::from_errno(EACCES)),
       "    Error while reading file, skipping it: " + system::IoError::from_errno(EACCES).debug()},
      {FormatError::section_not_found("Satzbeschreibung"),
       "    Section Satzbeschreibung not found: SectionNotFound(\"Satzbeschreibung\")"},
      {FormatError::beraternummer_not_found(),
       "    Error while reading file, skipping it: Beraternummer not found"},
      {FormatError::mandantennummer_not_found(),
       "    Error while reading file, skipping it: Mandantennummer not found"},
      {FormatError::bewegungsdaten_not_found(),
       "    Error while reading file, skipping it: Bewegungsdaten not found"},
      {FormatError::abrechnungszeitraum_not_found(),
       "    Error while reading file, skipping it: Abrechnungszeitraum not found"},
      {FormatError::satzbeschreibung_differs("S\xE4tze", "Januar \"alt\".txt"),
       "    Error while reading file, skipping it: Satzbeschreibung S\xEF\xBF\xBDtze differs from "
       "the one in Januar \"alt\".txt"},
      {FormatError::satzbeschreibung_not_found("S\xE4tze"),
       "    Error while reading file, skipping it: Satzbeschreibung S\xEF\xBF\xBDtze not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_warning(c.error), c.warning);
}

}  // namespace
}  // namespace common::formats
