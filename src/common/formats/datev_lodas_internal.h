// What the LODAS format is made of inside, beyond what the passes and the
// tools use of it (datev_lodas.h): the parser, the stray-line finder, the
// merge, and the counts and data records of one file, which tests and fuzz
// targets reach one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/formats/datev_lodas.h"
#include "common/formats/format_error.h"
#include "common/pipeline/group_records.h"

namespace common::formats::datev_lodas {

// The first description of each record id in one file.
FirstDescriptions first_descriptions(const ParsedFile& file);

// One section header line: from its '[' to just past its line feed, and the
// bytes between the brackets.
struct SectionHeader {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string name;

  bool operator==(const SectionHeader&) const = default;
};

// Every section header of a file's content, in order.
std::vector<SectionHeader> extract_sections(std::string_view content);

// The stray lines of a file's content, parsed as `file`. A header line
// looks like a section header when it is one but for a blank after its "]",
// or but for a line end after it on the file's last line; a header of a
// section the merge knows in other letter case is stray too. A line looks
// like a record when it has a ';' and its first field is the record id of
// one of the file's descriptions or, in a file that describes none, a
// number; it stands in no section of records before the first header and in
// a section of a name the merge does not know (Allgemein, Satzbeschreibung,
// Bewegungsdaten and Stammdaten it knows).
StrayLines find_stray_lines(std::string_view content, const ParsedFile& file);

// The record descriptions of a "Satzbeschreibung" body. Blank lines are
// skipped; comment lines after the last description are dropped.
std::vector<Satzbeschreibung> parse_descriptions(std::string_view body);

// The key and sections of a file's content, or BeraternummerNotFound /
// MandantennummerNotFound.
std::expected<std::pair<EntryHeader, ParsedFile>, FormatError> parse_content(
    std::string_view content);

// Orders record descriptions: the id as an unsigned number (blanks around it,
// a leading '+' and leading zeros allowed), anything else the largest value.
std::uint64_t record_sort_key(std::string_view record_id);

// The entries of a "Bewegungsdaten" body as the merged file holds them: its
// line feeds, and one more when its last line has none, as the merged file
// ends that line.
std::size_t count_entries(std::string_view records);
// The entries of a file: those of all its "Bewegungsdaten" bodies.
std::size_t count_entries(const ParsedFile& file);

// The record id of each data record in a "Bewegungsdaten" body, in order:
// every line but blank and comment ('*') lines, up to its first ';' (the
// whole line without ';'), a carriage return before the line feed dropped.
std::vector<std::string_view> data_record_ids(std::string_view records);
// The record ids of the data records of all "Bewegungsdaten" sections of a
// file, in order.
std::vector<std::string_view> data_record_ids(const ParsedFile& file);
// Appends those data records, whole lines as data_record_ids finds them, in
// order, to `records`: each with its hash (pipeline::hash_of_record) and its
// offset among the bytes of the file's "Bewegungsdaten" bodies, one after
// the other.
void data_records(const ParsedFile& file, std::vector<pipeline::Record>& records);
// Whether `record` is the whole data record at `offset` (as data_records
// counts it) of `file`.
bool holds_data_record(const ParsedFile& file, std::uint64_t offset, std::string_view record);

// The lines of every section of a file whose name is exactly `name` (not
// "Satzbeschreibung", whose body is not kept), in order, without their line
// ends. A body that stops with a carriage return, no line feed after it,
// ends its last line there as a CR LF would.
std::vector<std::string_view> section_lines(const ParsedFile& file, std::string_view name);

// SatzbeschreibungNotFound when `file` has a "Satzbeschreibung" section but
// one of its data records uses a record id that none of its descriptions
// has: the payroll system would read that record under whichever file's
// description of the id the merged file carries, or under none. A file
// without such a section takes the group's descriptions and passes.
std::expected<void, FormatError> check_records_described(const ParsedFile& file);

// The record descriptions of a group: the first with each record id, ordered
// stably by record_sort_key. They point into `files`.
std::vector<const Satzbeschreibung*> merge_descriptions(const std::vector<ParsedFile>& files);

// A group's merged file and the number of line feeds in its data records.
struct MergedFile {
  std::string bytes;
  std::size_t entries = 0;
};

// The merged file of a group, laid out after the sections of its first file:
// each section in its place, but one "Satzbeschreibung", at the first such
// section, with the merged descriptions, and one "Bewegungsdaten", at the
// first such section, with the data records of every "Bewegungsdaten" of
// every file in reading order; later sections of these two kinds in the first
// file are left out, their content being there already. Where the group has
// a kind of section that the first file lacks, it is placed as LODAS reads
// them, descriptions before data records: a "Satzbeschreibung" right before
// the "Bewegungsdaten", a "Bewegungsdaten" right after the
// "Satzbeschreibung", both at the end when the first file has neither. A
// data-records body that does not end in a line feed is closed with CR LF
// before the next one follows.
// The layout is that of `files[layout]` where the group decided on another
// than its first file.
MergedFile merge_group(const std::vector<ParsedFile>& files, std::size_t layout = 0);

}  // namespace common::formats::datev_lodas
