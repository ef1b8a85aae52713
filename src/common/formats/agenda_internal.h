// What the Agenda format is made of inside, beyond what the passes and the
// tool use of it (agenda.h): the line classifiers, the numbers from an
// export's name and the classification of a whole export, which tests and
// fuzz targets reach one by one.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "common/formats/agenda.h"
#include "common/formats/format_error.h"

namespace common::formats::agenda {

enum class LineClass { Data, Title, Invalid };

// Data line: VALIDATE_LINE_REGEX matches. Title line: otherwise
// VALIDATE_TITLE_LINE_REGEX matches. Everything else is invalid.
LineClass classify_line_by_patterns(std::string_view line);
// The same answer for an ASCII line, without the patterns.
LineClass classify_ascii_line(std::string_view line);

// The client number and period from an export's file name, or
// AbrechnungszeitraumNotFound / MandantennummerNotFound.
std::expected<EntryHeader, FormatError> header_from_file_name(const std::filesystem::path& path);

// The export at `path`, read as `content`, classified line by line; or why
// it is skipped: AbrechnungszeitraumNotFound or MandantennummerNotFound from
// its name, IoError when it could not be read or is not UTF-8.
std::expected<ClassifiedExport, FormatError> classify_export(const std::filesystem::path& path,
                                                             const FileContent& content);

}  // namespace common::formats::agenda
