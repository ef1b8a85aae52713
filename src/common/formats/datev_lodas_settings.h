// The settings of a LODAS file's "Allgemein" section that say how its data
// records are read. A merged file carries its group's first file's
// "Allgemein", so a file that says otherwise would have its records read
// wrongly there: a decimal comma taken for a field separator, a date misread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::formats::datev_lodas {

// A setting of the "Allgemein" section that says how data records are read.
struct ReadingSetting {
  std::string_view name;             // its key as the file writes it, else the usual one
  std::optional<std::string> value;  // the bytes after '=', or nothing where the file lacks it

  bool operator==(const ReadingSetting&) const = default;
};

// Feldtrennzeichen, Zahlenkomma, Datumsformat (also written Datumsangaben),
// Stringbegrenzer and Kommentarzeichen, in this order.
using ReadingSettings = std::array<ReadingSetting, 5>;

// The reading settings among the lines of a file's "Allgemein" sections:
// keys in any letter case, the first line of a setting counts. Other keys
// (Ziel, Version_SST, the numbers) do not change how records are read and
// are not kept.
ReadingSettings reading_settings(const std::vector<std::string_view>& allgemein_lines);

// The name of the first setting under which the data records of a later
// file with the settings `later` would be read otherwise in a merged file
// that carries the settings `first`; or nothing. `later_records` gives the
// lines of the later file's "Bewegungsdaten" sections, asked for only where
// one of the two files lacks a setting. Two values differ when their bytes do. A
// setting that only one of the two files has differs only where it can act
// on a data record of the later file, as the LODAS documentation at hand
// does not say what a missing one stands for: Feldtrennzeichen, Zahlenkomma
// and the date format act on every data record (a line neither blank nor a
// '*' comment); Stringbegrenzer on a line that holds it or a quotation mark
// (" or '); Kommentarzeichen on a line that begins with it or with '*'. The
// records of the first file are read under its own settings anyway.
std::optional<std::string_view> differing_setting(
    const ReadingSettings& first, const ReadingSettings& later,
    const std::function<std::vector<std::string_view>()>& later_records);

}  // namespace common::formats::datev_lodas
