// DATEV LODAS files: the input bytes are one LODAS file; the converter parses
// it and writes the merged file of its group of one, onto a disk in memory
// (the writing pass's file access, as tests replace it), so that an input
// costs no storage. Checked:
// - the section headers found lie in order, start with '[' at a line start,
//   end just past a line feed and name the bytes between the brackets;
// - the written file is merge_group of the parsed file;
// - parsing the written file again gives the same sections, but only the
//   first of each of the two merged kinds: the merged record descriptions
//   (each record id once, ordered by id) under the first "Satzbeschreibung",
//   the data records of every "Bewegungsdaten" of the file one after the
//   other (each closed with CR LF when it stops mid-line) under the first
//   "Bewegungsdaten", every other section body unchanged; and as many entries
//   written as the file's "Found" gives.
// The exceptions: a header that the rebuilt file has and the input had not,
// made by a record description line that starts with '[', or by the line end
// that closes data records at the end of a file (a last line "[x]").
//
// Then the input cut at its NUL bytes gives several files, parsed one after
// the other into one converter. Checked:
// - a file that has record descriptions is skipped exactly when one of its
//   data records uses an id that none of them describes, and the error names
//   the first such id;
// - any other file is skipped for its record descriptions exactly when one of
//   its data records uses an id that the file describes otherwise than the
//   first file added before it to its group that describes it, and the error
//   names that id and that file;
// - once every file is in, the files set apart are those of a model of the
//   group's settings (tests/support/lodas_settings_model.h): the settings
//   under which most entries are read as their own files say hold, and a
//   file is set apart when a reading setting of its "Allgemein" differs from
//   them (two values that differ, or a value that one of the two lacks where
//   it acts on a data record of the file), or else when a data record of its
//   uses an id that it describes otherwise than the first file kept before
//   it; the merged file takes the sections of the first kept file with
//   exactly the settings that hold;
// - a data record whose own file describes its id stands in the merged file
//   under a description byte for byte equal to its own file's;
// - the merged file holds the data records of every kept file, one after the
//   other, and as many entries as their "Found" lines give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/formats/converter.h"
#include "common/formats/datev_lodas_internal.h"
#include "common/text/lines.h"
#include "common/text/utf8.h"
#include "fuzz_support.h"
#include "support/converter_peer.h"
#include "support/lodas_entries.h"
#include "support/lodas_settings_model.h"
#include "support/memory_disk.h"
#include "support/parse_file.h"

namespace {

namespace lodas = common::formats::datev_lodas;
using common::formats::FormatError;

constexpr std::string_view INPUT_NAME = "Lohn_2024_01.txt";
// Longer output names than this cannot be created on the file systems we run on.
constexpr std::size_t MAX_NAME = test_support::MemoryDisk::MAX_NAME;

// The digits after the first `key` that has digits after it.
std::optional<std::string_view> number_after(std::string_view content, std::string_view key) {
  for (std::size_t at = content.find(key); at != std::string_view::npos;
       at = content.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    std::size_t end = start;
    while (end < content.size() && content[end] >= '0' && content[end] <= '9') ++end;
    if (end > start) return content.substr(start, end - start);
  }
  return std::nullopt;
}

void check_headers(std::string_view content, const std::vector<lodas::SectionHeader>& headers) {
  std::size_t previous_end = 0;
  for (const auto& header : headers) {
    fuzz::check(
        header.start >= previous_end && header.start < header.end && header.end <= content.size(),
        "section headers overlap or lie outside the content");
    fuzz::check(header.start == 0 || content[header.start - 1] == '\n',
                "a section header does not start a line");
    fuzz::check(content[header.start] == '[' && content[header.end - 1] == '\n',
                "a section header is not '[' ... line feed");
    fuzz::check(
        !header.name.empty() && content.substr(header.start + 1, header.name.size()) == header.name,
        "a section name is not the bytes after '['");
    const std::string_view after = content.substr(header.start + 1 + header.name.size());
    fuzz::check(after.starts_with("]\n") || after.starts_with("]\r\n"),
                "a section name is not followed by ']' and the line end");
    fuzz::check(header.end - header.start == header.name.size() + (after[1] == '\r' ? 4 : 3),
                "a section header's end is not past its line end");
    fuzz::check(header.name.find(']') == std::string::npos, "a section name holds ']'");
    fuzz::check(common::text::is_valid_utf8(header.name), "a section name is not valid UTF-8");
    previous_end = header.end;
  }
}

std::vector<lodas::Satzbeschreibung> copies(
    const std::vector<const lodas::Satzbeschreibung*>& merged) {
  std::vector<lodas::Satzbeschreibung> out;
  for (const auto* description : merged) out.push_back(*description);
  return out;
}

// The first description of `id` in `file`, in merging order.
const lodas::Satzbeschreibung* description_of(const lodas::ParsedFile& file, std::string_view id) {
  for (const auto& section : file.sections) {
    if (section.descriptions() == nullptr) continue;
    for (const auto& description : section.descriptions()->descriptions) {
      if (description.record_id == id) return &description;
    }
  }
  return nullptr;
}

struct KeptFile {
  std::string name;
  lodas::ParsedFile file;
};

// The lines of every body of the sections named `name` of a file, in order,
// without their line ends.
std::vector<std::string_view> lines_of_sections(const lodas::ParsedFile& file,
                                                std::string_view name) {
  std::vector<std::string_view> lines;
  for (const auto& section : file.sections) {
    if (section.raw() == nullptr || section.name() != name) continue;
    std::string_view rest = section.raw()->content;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
    }
  }
  return lines;
}

// The lines of every "Bewegungsdaten" body of a file.
std::vector<std::string_view> record_lines(const lodas::ParsedFile& file) {
  return lines_of_sections(file, lodas::BEWEGUNGSDATEN);
}

// The record ids of a file's data records: its "Bewegungsdaten" bodies line
// by line, without blank and comment lines.
std::vector<std::string_view> record_ids(const lodas::ParsedFile& file) {
  std::vector<std::string_view> ids;
  for (const auto line : record_lines(file)) {
    if (!line.empty() && line.front() != '*') ids.push_back(line.substr(0, line.find(';')));
  }
  return ids;
}

// Every "Bewegungsdaten" body of a file, one after the other, each that stops
// mid-line closed with CR LF: what a merged file holds of it.
std::string closed_records(const lodas::ParsedFile& file) {
  std::string records;
  for (const auto& section : file.sections) {
    if (section.raw() == nullptr || section.name() != lodas::BEWEGUNGSDATEN) continue;
    records += section.raw()->content;
    if (!records.empty() && !records.ends_with('\n')) records += "\r\n";
  }
  return records;
}

// Why `file` cannot be merged at all: the display text of the error for the
// first of its data records whose id it does not describe, when it describes
// any; or nothing.
std::optional<std::string> undescribed(const lodas::ParsedFile& file) {
  const bool describes = std::any_of(file.sections.begin(), file.sections.end(),
                                     [](const auto& section) { return section.descriptions(); });
  if (!describes) return std::nullopt;
  for (const auto id : record_ids(file)) {
    if (description_of(file, id) == nullptr) {
      return FormatError::satzbeschreibung_not_found(id).display();
    }
  }
  return std::nullopt;
}

// Why `file` cannot join a group that has kept `kept`: the display text of
// the error, or nothing.
std::optional<std::string> conflict(const lodas::ParsedFile& file,
                                    const std::vector<KeptFile>& kept) {
  for (const auto id : record_ids(file)) {
    const auto* own = description_of(file, id);
    if (own == nullptr) continue;
    for (const auto& earlier : kept) {
      const auto* first = description_of(earlier.file, id);
      if (first == nullptr) continue;
      if (first->line != own->line) {
        return FormatError::satzbeschreibung_differs(id, earlier.name).display();
      }
      break;
    }
  }
  return std::nullopt;
}

// The input cut at its NUL bytes: several files parsed into one converter.
void check_several_files(std::string_view input) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() < 2) return;

  common::formats::DatevLodas converter;
  std::map<lodas::EntryHeader, std::vector<KeptFile>,
           decltype([](const lodas::EntryHeader& a, const lodas::EntryHeader& b) {
             return std::tie(a.beraternummer, a.mandantennummer) <
                    std::tie(b.beraternummer, b.mandantennummer);
           })>
      groups;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name = "Teil " + std::to_string(i) + ".txt";
    const auto result =
        test_support::parse_file(converter, name, common::formats::FileContent(parts[i]));
    auto parsed = lodas::parse_content(parts[i]);
    if (!parsed) {
      fuzz::check(!result && result.error().kind() == parsed.error().kind(),
                  "a file without numbers was not rejected for them");
      continue;
    }
    if (const auto reason = undescribed(parsed->second)) {
      fuzz::check(!result && result.error().kind() == FormatError::Kind::SatzbeschreibungNotFound &&
                      result.error().display() == *reason,
                  "a file with a data record it does not describe was not skipped as such");
      continue;
    }
    auto& added = groups[parsed->first];
    const auto reason = conflict(parsed->second, added);
    if (reason) {
      fuzz::check(!result && result.error().kind() == FormatError::Kind::SatzbeschreibungDiffers &&
                      result.error().display() == *reason,
                  "a file with a differing description of a used id was not skipped as such");
      continue;
    }
    fuzz::check(result.has_value(), "a file was skipped without a differing description");
    added.push_back({name, std::move(parsed->second)});
  }

  // Once every file is in: the files the groups set apart, as they name them.
  std::vector<std::string> set_apart;
  converter.decide_groups([&](const std::filesystem::path& path) {
    set_apart.push_back(path.string());
    return path.string();
  });
  std::vector<std::string> expected_set_apart;
  std::map<lodas::EntryHeader, std::size_t, decltype(groups.key_comp())> layouts;
  for (auto& [header, added] : groups) {
    namespace model = test_support::lodas_model;
    std::vector<model::FileOfGroup> files;
    for (const auto& file : added) {
      files.push_back({model::settings_of(lines_of_sections(file.file, "Allgemein")),
                       record_lines(file.file).size(), record_lines(file.file)});
    }
    const model::Settings holding = model::holding(files);
    std::vector<KeptFile> kept;
    std::optional<std::size_t> layout;
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (model::differing(holding, files[i].settings, files[i].record_lines) ||
          conflict(added[i].file, kept)) {
        expected_set_apart.push_back(added[i].name);
        continue;
      }
      if (!layout && files[i].settings == holding) layout = kept.size();
      kept.push_back(std::move(added[i]));
    }
    fuzz::check(layout.has_value(), "no kept file has the settings that hold");
    layouts[header] = *layout;
    added = std::move(kept);
  }
  std::sort(set_apart.begin(), set_apart.end());
  std::sort(expected_set_apart.begin(), expected_set_apart.end());
  fuzz::check(set_apart == expected_set_apart, "the files set apart are not the model's");

  fuzz::check(converter.entries().size() == groups.size(),
              "the groups are not those of the kept files");
  for (const auto& [header, kept] : groups) {
    const auto* group = converter.entries().find(header);
    fuzz::check(group != nullptr && group->files().size() == kept.size(),
                "a group does not hold its kept files");
    for (std::size_t i = 0; i < kept.size(); ++i) {
      fuzz::check(group->files()[i] == kept[i].file, "a group holds another file");
    }
    fuzz::check(group->layout() == layouts.at(header),
                "the merged file takes another file's sections than the first with the settings "
                "that hold");
    fuzz::check(common::formats::DatevLodas::count_entries(*group) ==
                    test_support::count_entries(group->files()),
                "the group's entries are not those of its kept files");
    // Every kept file's data records, one after the other, and as many
    // entries as their "Found" lines give.
    const lodas::MergedFile merged_file = lodas::merge_group(group->files(), group->layout());
    std::string records;
    std::size_t found = 0;
    for (const auto& [name, file] : kept) {
      records += closed_records(file);
      found += lodas::count_entries(file);
    }
    fuzz::check(merged_file.entries == found, "the entries written are not those found");
    fuzz::check(common::text::count_line_feeds(records) == found,
                "the entries found are not the line ends of the data records");
    const bool has_records = std::any_of(kept.begin(), kept.end(), [](const KeptFile& kept_file) {
      return std::any_of(
          kept_file.file.sections.begin(), kept_file.file.sections.end(),
          [](const auto& section) { return section.name() == lodas::BEWEGUNGSDATEN; });
    });
    if (has_records) {
      fuzz::check(merged_file.bytes.find("[Bewegungsdaten]\r\n" + records) != std::string::npos,
                  "the merged file does not hold every kept file's data records in order");
    }
    const auto merged = lodas::merge_descriptions(group->files());
    for (const auto& [name, file] : kept) {
      for (const auto id : record_ids(file)) {
        const auto* own = description_of(file, id);
        if (own == nullptr) continue;
        const bool same = std::any_of(merged.begin(), merged.end(), [&](const auto* description) {
          return description->record_id == id && description->line == own->line;
        });
        fuzz::check(same, "a data record stands under another description than its own file's");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty working folder, for what the writing pass asks of the real one
  // (whether an earlier output is there).
  fuzz::enter_private_working_dir();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_several_files(input);

  check_headers(input, lodas::extract_sections(input));

  common::formats::DatevLodas converter;
  const auto parsed =
      test_support::parse_file(converter, INPUT_NAME, common::formats::FileContent(input));
  if (!parsed && parsed.error().kind() == FormatError::Kind::SatzbeschreibungNotFound) {
    const auto content = lodas::parse_content(input);
    const auto reason = content ? undescribed(content->second) : std::nullopt;
    fuzz::check(reason && parsed.error().display() == *reason,
                "a file was skipped for a data record that its descriptions cover");
    fuzz::check(converter.entries().empty(), "a rejected file left entries behind");
    return 0;
  }
  if (!parsed) {
    const auto kind = parsed.error().kind();
    fuzz::check(kind == FormatError::Kind::BeraternummerNotFound ||
                    kind == FormatError::Kind::MandantennummerNotFound,
                "a file was rejected for an unexpected reason");
    if (kind == FormatError::Kind::BeraternummerNotFound) {
      fuzz::check(!number_after(input, "BeraterNr="),
                  "BeraternummerNotFound with the number there");
    } else {
      fuzz::check(number_after(input, "BeraterNr=") && !number_after(input, "MandantenNr="),
                  "MandantennummerNotFound with the number there");
    }
    fuzz::check(converter.entries().empty(), "a rejected file left entries behind");
    return 0;
  }
  fuzz::check(converter.entries().size() == 1, "one file did not make exactly one group");
  const auto& [header, group] = *converter.entries().begin();
  const auto& files = group.files();
  fuzz::check(header.beraternummer == number_after(input, "BeraterNr=") &&
                  header.mandantennummer == number_after(input, "MandantenNr="),
              "the numbers are not those after the first keys with digits");
  fuzz::check(files.size() == 1, "one file did not make a group of one");
  const lodas::ParsedFile& file = files.front();
  // A byte-order mark before the first header is no part of it.
  const std::string_view without_bom = input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input;
  fuzz::check(file.sections.size() == lodas::extract_sections(without_bom).size(),
              "not every section header became a section");

  common::formats::FormatConverterTestPeer::set_file_extension(converter, "txt");
  const std::string name = converter.output_file_name(header);
  test_support::MemoryDisk disk;
  const auto written = converter.write_files(disk.patient());
  if (name.size() > MAX_NAME) {
    fuzz::check(!written, "an overlong output name was written");
    return 0;
  }
  fuzz::check(written.has_value(), "writing the merged file failed");
  const auto found = disk.files.find(test_support::MemoryDisk::at(name));
  fuzz::check(found != disk.files.end(), "the merged file is missing");
  const std::string* const output = &found->second;
  const lodas::MergedFile merged = lodas::merge_group(files);
  fuzz::check(*output == merged.bytes, "the written file is not merge_group of its group");
  // The data records of every "Bewegungsdaten" section are written, once,
  // under the first; each that stops mid-line is closed.
  const std::string records = closed_records(file);
  fuzz::check(merged.entries == common::text::count_line_feeds(records),
              "the entry count is not the data records' line feeds");
  fuzz::check(merged.entries == lodas::count_entries(file),
              "the entries written are not those found");
  fuzz::check(disk.files.size() == 1,
              "a stray file was left: " + (disk.files.begin() == found
                                               ? disk.files.rbegin()->first.string()
                                               : disk.files.begin()->first.string()));

  // The written file read again. The numbers stood anywhere in the input,
  // perhaps before the first section, which is not written: they go first.
  const std::string again_content = "BeraterNr=" + header.beraternummer +
                                    "\nMandantenNr=" + header.mandantennummer + "\n" + *output;
  const auto again = lodas::parse_content(again_content);
  fuzz::check(again.has_value() && again->first == header, "the merged file lost its numbers");
  check_headers(again_content, lodas::extract_sections(again_content));
  const auto& sections = again->second.sections;

  const auto descriptions = copies(lodas::merge_descriptions(files));
  // Three ways to a header that the input did not have: a record description
  // line that starts with '[' (sorting may put it right before a line that
  // closes the bracket, or before the next header); likewise a data-record
  // line that starts with '[' (the records of a later "Bewegungsdaten" move
  // up, before the header that followed the first); and the line end that
  // closes data records at the end of the file (a last line "[x]").
  bool bracket_line = false;
  for (const auto& description : descriptions) {
    if (description.line.starts_with('[')) bracket_line = true;
  }
  for (const auto line : record_lines(file)) {
    if (line.starts_with('[')) bracket_line = true;
  }
  const bool open_end = !input.empty() && !input.ends_with('\n') && !file.sections.empty() &&
                        file.sections.back().name() == lodas::BEWEGUNGSDATEN;
  if (bracket_line || open_end) return 0;

  // The input's sections but the second and later of the two merged kinds.
  std::vector<const lodas::DatevSection*> kept_sections;
  bool descriptions_kept = false;
  bool records_kept = false;
  for (const auto& section : file.sections) {
    if (section.descriptions() != nullptr) {
      if (std::exchange(descriptions_kept, true)) continue;
    } else if (section.name() == lodas::BEWEGUNGSDATEN) {
      if (std::exchange(records_kept, true)) continue;
    }
    kept_sections.push_back(&section);
  }
  fuzz::check(sections.size() == kept_sections.size(),
              "the merged file has other sections than its input");
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& before = *kept_sections[i];
    const auto& after = sections[i];
    fuzz::check(before.name() == after.name(), "a section changed its name");
    if (before.descriptions() != nullptr) {
      fuzz::check(
          after.descriptions() != nullptr && after.descriptions()->descriptions == descriptions,
          "the record descriptions are not the merged ones");
    } else if (before.name() == lodas::BEWEGUNGSDATEN) {
      fuzz::check(after.raw() != nullptr && after.raw()->content == records,
                  "the data records changed");
    } else {
      fuzz::check(after.raw() != nullptr && after.raw()->content == before.raw()->content,
                  "a section body changed");
    }
  }
  // Merging again changes nothing: ids are unique and in order already.
  for (std::size_t i = 1; i < descriptions.size(); ++i) {
    fuzz::check(descriptions[i - 1].record_id != descriptions[i].record_id,
                "a record id is there twice");
    fuzz::check(lodas::record_sort_key(descriptions[i - 1].record_id) <=
                    lodas::record_sort_key(descriptions[i].record_id),
                "the record descriptions are not ordered by id");
  }
  return 0;
}
