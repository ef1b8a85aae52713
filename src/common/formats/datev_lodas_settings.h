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

// Whether a line of a section body holds nothing to read: it is blank, or a
// comment ('*'). Every other line of a "Bewegungsdaten" body is a data record.
bool is_comment_or_blank(std::string_view line);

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

// The first setting (its place in ReadingSettings) under which the data
// records of a file with the settings `file` would be read otherwise in a
// merged file that carries the settings `holding`; or nothing.
// `file_records` gives the lines of the file's "Bewegungsdaten" sections,
// asked for only where one of the two lacks a setting. Two values differ
// when their bytes do. A setting that only one of the two has differs only
// where it can act on a data record of the file, as the LODAS documentation
// at hand does not say what a missing one stands for: Feldtrennzeichen,
// Zahlenkomma and the date format act on every data record (a line neither
// blank nor a '*' comment); Stringbegrenzer on a line that holds it or a
// quotation mark (" or '); Kommentarzeichen on a line that begins with it or
// with '*'.
std::optional<std::size_t> differing_setting(
    const ReadingSettings& holding, const ReadingSettings& file,
    const std::function<std::vector<std::string_view>()>& file_records);

// One file of a group as the choice of its settings sees it.
struct SettingsOfFile {
  const ReadingSettings* settings;
  std::size_t entries;                                     // its data records
  std::function<std::vector<std::string_view>()> records;  // as differing_setting asks
};

// The file of a group whose settings hold for the group. Settings that
// another file of the group states as well, with the same values, and more
// besides, never hold: a file that lacks a setting never outweighs the files
// that state it. Of the others, those under which the most entries are read
// as their own files say hold, counting every file that differs from them in
// no setting (differing_setting); among settings that read as many, those
// that state more settings, then the least values, then the least keys
// (Datumsformat or Datumsangaben), in byte order. The choice depends on the
// files alone, not on the order they come in. `files` is not empty.
std::size_t holding_settings(const std::vector<SettingsOfFile>& files);

}  // namespace common::formats::datev_lodas
