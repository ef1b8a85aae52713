// The LODAS merge over many generated groups of files: sections of every
// kind in any number and order, files that lack a kind, reading settings
// that now and then are missing, other or stated once more (a Nachtrag with
// the numbers alone among them), descriptions that now and then clash. Each
// group is read in several orders, and a model of the test's own (which files
// are refused for their descriptions as they come, which are set apart for
// their settings once the group is whole: lodas_settings_model.h) says what
// the converter must do in each:
// - the files refused and set apart are the model's, with its warnings, and
//   which files are set apart for their settings does not depend on the
//   order, unless a description clash (first description wins) does;
// - every line of every "Bewegungsdaten" section of every kept file is in
//   the merged file's one "Bewegungsdaten" section, once, in reading order,
//   and no line of a refused or set-apart file is;
// - the entries found for the group (what the statistics count) are the
//   merged file's entries, the line ends of its data records;
// - every data record whose own file describes its id stands under that very
//   description in the merged file's one "Satzbeschreibung", which comes
//   before the data records;
// - the other sections are those of the first kept file with exactly the
//   settings that hold, in its order.
// Some groups go through the whole reading and writing passes from a folder,
// listed in two orders, and their whole log is the model's.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/formats/datev_lodas_internal.h"
#include "common/system/paths.h"
#include "support/lodas_settings_model.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"
#include "support/parse_file.h"
#include "support/reordering_disk.h"
#include "support/test_disk.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
namespace lodas = datev_lodas;
namespace model = test_support::lodas_model;

constexpr std::string_view NUMBERS = "BeraterNr=4711\r\nMandantenNr=00042\r\n";
const lodas::EntryHeader GROUP{"4711", "00042"};

// Two field layouts for each record id: files mostly use the first.
const std::map<std::string, std::vector<std::string>> LAYOUTS{
    {"1",
     {"1;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;",
      "1;u_lod_bwd_buchung_standard;bs_wert_butab#bwd;la_eigene#bwd;pnr#bwd;"}},
    {"2",
     {"2;u_lod_bwd_buchung_standard;pnr#bwd;bs_nr#bwd;",
      "2;u_lod_bwd_buchung_standard;bs_nr#bwd;pnr#bwd;"}},
    {"10",
     {"10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;",
      "10;u_lod_bwd_buchung_standard;pnr#bwd;abrechnung_zeitraum#bwd;"}},
};

// The lines of a section body: a line feed ends a line and takes a carriage
// return before it along; a last line without one counts.
std::vector<std::string_view> lines_of(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::string_view id_of(std::string_view line) { return line.substr(0, line.find(';')); }

// One generated file, as the test wrote it.
struct ModelFile {
  std::string folder;  // below the start folder: "" or "Nord"
  std::string name;
  std::vector<std::pair<std::string, std::string>> sections;  // name and body, in order
  std::string bytes;

  // As the log names it: its path below the start folder.
  std::string shown() const {
    return folder.empty() ? name : folder + char(fs::path::preferred_separator) + name;
  }
  std::vector<std::string_view> lines(std::string_view section) const {
    std::vector<std::string_view> lines;
    for (const auto& [kind, body] : sections) {
      if (kind != section) continue;
      for (const auto line : lines_of(body)) lines.push_back(line);
    }
    return lines;
  }
  std::size_t count(std::string_view section) const {
    return static_cast<std::size_t>(std::count_if(
        sections.begin(), sections.end(), [&](const auto& s) { return s.first == section; }));
  }
  std::vector<std::string_view> record_lines() const { return lines(lodas::BEWEGUNGSDATEN); }
  model::Settings settings() const { return model::settings_of(lines(lodas::ALLGEMEIN)); }
  // The ids of its data records: lines neither blank nor a '*' comment.
  std::vector<std::string_view> record_ids() const {
    std::vector<std::string_view> ids;
    for (const auto line : record_lines()) {
      if (!line.empty() && line.front() != '*') ids.push_back(id_of(line));
    }
    return ids;
  }
  // Its first description of `id`, or nothing.
  std::optional<std::string_view> description(std::string_view id) const {
    for (const auto line : lines(lodas::SATZBESCHREIBUNG)) {
      if (!line.empty() && line.front() != '*' && id_of(line) == id) return line;
    }
    return std::nullopt;
  }
};

// Makes the files of one group. Every data-record line of the group is
// unique, so that where it lands can be told.
class GroupMaker {
 public:
  explicit GroupMaker(unsigned seed) : random_(seed) {}

  std::vector<ModelFile> make_group() {
    settings_ = {{"Kommentarzeichen", "*"},
                 {"Feldtrennzeichen", ";"},
                 {"Zahlenkomma", ","},
                 {"Datumsformat", "TT.MM.JJJJ"}};
    // Now and then a group's exports leave the comment mark to LODAS.
    if (chance(25)) settings_.erase(settings_.begin());
    std::vector<ModelFile> files(1 + pick(4));
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i] = make_file();
      files[i].name = "Datei_" + std::to_string(i) + ".txt";
      if (i % 2 == 1) files[i].folder = "Nord";
    }
    return files;
  }

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::mt19937& random() { return random_; }

 private:
  bool chance(unsigned percent) { return pick(100) < percent; }

  ModelFile make_file() {
    line_end_ = chance(80) ? "\r\n" : "\n";
    ModelFile file;
    std::string before;  // the numbers, where no section holds them
    if (chance(95)) {
      file.sections.emplace_back(lodas::ALLGEMEIN, make_settings());
    } else {
      before = NUMBERS;
    }
    // Any number of sections of each kind, in any order.
    std::vector<char> kinds;
    for (std::size_t i = pick(3); i > 0; --i) kinds.push_back('S');
    for (std::size_t i = pick(3); i > 0; --i) kinds.push_back('B');
    if (chance(20)) kinds.push_back('H');
    std::shuffle(kinds.begin(), kinds.end(), random_);
    for (const char kind : kinds) {
      if (kind == 'S') file.sections.emplace_back(lodas::SATZBESCHREIBUNG, make_descriptions());
      if (kind == 'B') file.sections.emplace_back(lodas::BEWEGUNGSDATEN, make_records());
      if (kind == 'H') file.sections.emplace_back("Hinweistext", "Bitte pruefen" + line_end_);
    }
    // Now and then the last line of a file has no line end.
    if (chance(15) && !file.sections.empty() && file.sections.back().second.ends_with(line_end_)) {
      auto& body = file.sections.back().second;
      body.resize(body.size() - line_end_.size());
    }
    file.bytes = before;
    for (const auto& [name, body] : file.sections)
      file.bytes += "[" + name + "]" + line_end_ + body;
    return file;
  }

  std::string make_settings() {
    std::string lines = std::string(NUMBERS) + "Ziel=LODAS" + line_end_;
    if (chance(10)) return lines + line_end_;  // a Nachtrag: the numbers alone
    for (const auto& [key, value] : settings_) {
      if (chance(4)) continue;  // a setting missing
      std::string written = key == "Datumsformat" && chance(20) ? "Datumsangaben" : key;
      if (chance(10)) {
        for (auto& c : written) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      lines += written + "=" + (chance(4) ? value + "x" : value) + line_end_;  // or another value
      if (chance(5)) lines += written + "=" + value + "y" + line_end_;  // the first line counts
    }
    if (chance(30)) lines += "Stringbegrenzer=\"" + line_end_;
    return lines + line_end_;
  }

  std::string make_descriptions() {
    std::string body;
    for (const auto& [id, layouts] : LAYOUTS) {
      if (!chance(85)) continue;
      if (chance(30)) body += "*Satz " + id + line_end_;
      body += layouts[chance(10) ? 1 : 0] + line_end_;
    }
    return body;
  }

  std::string make_records() {
    std::string body;
    for (std::size_t i = pick(6); i > 0; --i) {
      const std::size_t kind = pick(20);
      if (kind == 0) {
        body += line_end_;
      } else if (kind == 1) {
        body += "*Kommentar " + std::to_string(serial_++) + line_end_;
      } else {
        auto id =
            std::next(LAYOUTS.begin(), static_cast<std::ptrdiff_t>(pick(LAYOUTS.size())))->first;
        const std::string quote = chance(8) ? "\"" : "";
        body += id + ";" + quote + "R" + std::to_string(serial_++) + quote + ";12,50;" + line_end_;
      }
    }
    return body;
  }

  std::mt19937 random_;
  std::vector<std::pair<std::string, std::string>> settings_;
  std::string line_end_;
  std::size_t serial_ = 0;
};

// A setting's value as the warning shows it.
std::string shown(const std::optional<std::string>& value) {
  if (!value) return "not set";
  std::string out = "\"";
  for (const char c : *value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Tally {
  std::size_t groups = 0;
  std::size_t kept = 0;
  std::size_t set_apart_lacking = 0;  // the file lacks a setting that holds
  std::size_t set_apart_stating = 0;  // the file states a setting that the group lacks
  std::size_t set_apart_other = 0;    // another value
  std::size_t kept_lacking = 0;       // lacks a setting that holds, which acts on none of its lines
  std::size_t layout_set_apart = 0;   // its description clashes once a file is set apart
  std::size_t layout_not_first = 0;   // the merged file's sections are a later file's
  std::size_t orders_compared = 0;    // groups whose set-apart files were compared across orders
  std::size_t first_without_descriptions = 0;  // and a later kept file with some
  std::size_t first_without_records = 0;       // and a later kept file with some
  std::size_t two_record_sections = 0;         // in one kept file
  std::size_t whole_passes = 0;
};

// What the converter must do with a group's files read in one order.
struct Expected {
  std::vector<std::string> file_lines;  // after each "Reading file", in order
  std::vector<std::string> warnings;    // once the group is whole
  std::vector<const ModelFile*> kept;
  std::vector<const ModelFile*> dropped;  // refused or set apart
  std::size_t layout = 0;                 // among the kept
  std::size_t entries = 0;                // of the kept
  bool description_refused = false;
};

// Why `file` is refused as it comes, after `added`: a data record whose id it
// has descriptions for but not that one, or whose id it describes otherwise
// than the first added file that describes it.
std::optional<std::string> refusal(const ModelFile& file,
                                   const std::vector<const ModelFile*>& added) {
  if (file.count(lodas::SATZBESCHREIBUNG) > 0) {
    for (const auto id : file.record_ids()) {
      if (!file.description(id)) return "Satzbeschreibung " + std::string(id) + " not found";
    }
  }
  for (const auto id : file.record_ids()) {
    const auto own = file.description(id);
    if (!own) continue;
    for (const auto* earlier : added) {
      const auto first = earlier->description(id);
      if (!first) continue;
      if (*first != *own) {
        return "Satzbeschreibung " + std::string(id) + " differs from the one in " + earlier->name;
      }
      break;
    }
  }
  return std::nullopt;
}

Expected expect(const std::vector<const ModelFile*>& order, Tally& tally) {
  Expected expected;
  std::vector<const ModelFile*> added;
  for (const auto* file : order) {
    if (const auto reason = refusal(*file, added)) {
      expected.file_lines.push_back("    Error while reading file, skipping it: " + *reason);
      expected.dropped.push_back(file);
      expected.description_refused =
          expected.description_refused || reason->find("differs") != std::string::npos;
      continue;
    }
    expected.file_lines.push_back("    Found " + std::to_string(file->record_lines().size()) +
                                  " entries");
    added.push_back(file);
  }
  if (added.empty()) return expected;
  std::vector<model::FileOfGroup> group;
  for (const auto* file : added) {
    group.push_back({file->settings(), file->record_lines().size(), file->record_lines()});
  }
  const model::Settings holding = model::holding(group);
  std::optional<std::size_t> layout;
  for (const auto* file : added) {
    const model::Settings own = file->settings();
    const auto lines = file->record_lines();
    if (const auto differing = model::differing(holding, own, lines)) {
      const auto& [own_name, own_value] = own[*differing];
      const auto& [holding_name, holding_value] = holding[*differing];
      expected.warnings.push_back(
          "    Error while reading file " + file->shown() + ", skipping it: Setting " +
          (own_value ? own_name : holding_name) + " is " + shown(own_value) + " there, " +
          shown(holding_value) + " for its group");
      expected.dropped.push_back(file);
      ++(!own_value       ? tally.set_apart_lacking
         : !holding_value ? tally.set_apart_stating
                          : tally.set_apart_other);
      continue;
    }
    // The descriptions that passed it as it came may have been a file's
    // set apart since: it is checked again against the kept files before it.
    if (const auto reason = refusal(*file, expected.kept)) {
      expected.warnings.push_back("    Error while reading file " + file->shown() +
                                  ", skipping it: " + *reason);
      expected.dropped.push_back(file);
      expected.description_refused = true;
      ++tally.layout_set_apart;
      continue;
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (holding[i].value && !own[i].value) {
        ++tally.kept_lacking;
        break;
      }
    }
    if (!layout && own == holding) layout = expected.kept.size();
    expected.kept.push_back(file);
    expected.entries += lines.size();
  }
  expected.layout = layout.value_or(0);
  return expected;
}

// Fails the test where the merged file is not that of the kept files.
void check_merged(const Expected& expected, const lodas::Group& group, Tally& tally) {
  tally.kept += expected.kept.size();
  ASSERT_EQ(group.files().size(), expected.kept.size());
  for (std::size_t i = 0; i < expected.kept.size(); ++i) {
    EXPECT_EQ(group.files()[i], lodas::parse_content(expected.kept[i]->bytes)->second);
  }
  EXPECT_EQ(group.layout(), expected.layout);
  // Found equals written: the group's entries, which the statistics add up.
  EXPECT_EQ(DatevLodas::count_entries(group), expected.entries);

  const auto output = DatevLodas::output_of(GROUP, group);
  std::string bytes = output.head;
  for (const auto part : output.body) bytes += part;
  EXPECT_EQ(output.entries, expected.entries);
  const auto merged = lodas::parse_content(std::string(NUMBERS) + bytes);
  ASSERT_TRUE(merged.has_value());
  const lodas::ParsedFile& out = merged->second;
  const auto count_kind = [&](std::string_view name) {
    return std::count_if(out.sections.begin(), out.sections.end(),
                         [&](const auto& section) { return section.name() == name; });
  };
  const auto index_of = [&](std::string_view name) {
    return std::find_if(out.sections.begin(), out.sections.end(),
                        [&](const auto& section) { return section.name() == name; }) -
           out.sections.begin();
  };

  // Every record line once, in reading order; none of a dropped file.
  std::vector<std::string_view> expected_lines;
  bool any_records = false;
  bool any_descriptions = false;
  for (const auto* file : expected.kept) {
    any_records = any_records || file->count(lodas::BEWEGUNGSDATEN) > 0;
    any_descriptions = any_descriptions || file->count(lodas::SATZBESCHREIBUNG) > 0;
    if (file->count(lodas::BEWEGUNGSDATEN) > 1) ++tally.two_record_sections;
    for (const auto line : file->record_lines()) expected_lines.push_back(line);
  }
  EXPECT_EQ(count_kind(lodas::BEWEGUNGSDATEN), any_records ? 1 : 0);
  EXPECT_EQ(count_kind(lodas::SATZBESCHREIBUNG), any_descriptions ? 1 : 0);
  std::vector<std::string_view> merged_lines;
  std::size_t line_ends = 0;
  for (const auto body : out.bewegungsdaten()) {
    for (const auto line : lines_of(body)) merged_lines.push_back(line);
    line_ends += static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
  }
  EXPECT_EQ(line_ends, expected.entries);
  ASSERT_EQ(merged_lines, expected_lines);
  for (const auto* file : expected.dropped) {
    for (const auto line : file->record_lines()) {
      if (line.empty()) continue;
      EXPECT_EQ(std::find(merged_lines.begin(), merged_lines.end(), line), merged_lines.end())
          << "a record of " << file->name << " was merged: " << line;
    }
  }

  // Every record under its own file's description, descriptions first.
  for (const auto* file : expected.kept) {
    if (file->count(lodas::SATZBESCHREIBUNG) == 0) continue;
    for (const auto id : file->record_ids()) {
      const auto own = file->description(id);
      ASSERT_TRUE(own.has_value());
      const auto* kept = [&]() -> const lodas::Satzbeschreibung* {
        for (const auto& section : out.sections) {
          if (section.descriptions() == nullptr) continue;
          for (const auto& description : section.descriptions()->descriptions) {
            if (description.record_id == id) return &description;
          }
        }
        return nullptr;
      }();
      ASSERT_NE(kept, nullptr) << "record id " << id << " is not described";
      EXPECT_EQ(kept->line, *own) << "record id " << id << " is described otherwise";
    }
  }
  const ModelFile& layout = *expected.kept[expected.layout];
  if (expected.layout != 0) ++tally.layout_not_first;
  const auto layout_index = [&](std::string_view name) {
    return std::find_if(layout.sections.begin(), layout.sections.end(),
                        [&](const auto& section) { return section.first == name; }) -
           layout.sections.begin();
  };
  const bool layout_has_reverse_order =
      layout.count(lodas::SATZBESCHREIBUNG) > 0 && layout.count(lodas::BEWEGUNGSDATEN) > 0 &&
      layout_index(lodas::BEWEGUNGSDATEN) < layout_index(lodas::SATZBESCHREIBUNG);
  if (any_records && any_descriptions && !layout_has_reverse_order) {
    EXPECT_LT(index_of(lodas::SATZBESCHREIBUNG), index_of(lodas::BEWEGUNGSDATEN));
  }
  if (any_descriptions && layout.count(lodas::SATZBESCHREIBUNG) == 0) {
    ++tally.first_without_descriptions;
  }
  if (any_records && layout.count(lodas::BEWEGUNGSDATEN) == 0) ++tally.first_without_records;

  // The other sections are the layout file's. A last section that ends
  // without a line end reads back with one.
  std::vector<std::pair<std::string, std::string>> others;
  for (const auto& section : layout.sections) {
    if (section.first != lodas::SATZBESCHREIBUNG && section.first != lodas::BEWEGUNGSDATEN) {
      others.push_back(section);
    }
  }
  std::vector<std::pair<std::string, std::string>> merged_others;
  for (const auto& section : out.sections) {
    if (const auto* raw = section.raw(); raw != nullptr && raw->name != lodas::BEWEGUNGSDATEN) {
      merged_others.emplace_back(raw->name, raw->content);
    }
  }
  if (!others.empty() && !merged_others.empty() && !others.back().second.ends_with('\n')) {
    auto& content = merged_others.back().second;
    if (content.ends_with("\r\n")) content.resize(content.size() - 2);
  }
  EXPECT_EQ(merged_others, others);
}

// The files set apart once the group is whole, and the kept ones, for
// comparing orders.
struct Outcome {
  std::multiset<std::string> warnings;
  std::set<std::string> kept;
  bool description_refused = false;
};

// Adds the files one after the other, as the reading pass does, then decides
// the group.
Outcome read_in_order(const std::vector<const ModelFile*>& order, Tally& tally) {
  std::string names = "read in the order";
  for (const auto* file : order) names += " " + file->name;
  SCOPED_TRACE(names);
  const Expected expected = expect(order, tally);
  test_support::LogCapture log;
  DatevLodas converter;
  for (std::size_t i = 0; i < order.size(); ++i) {
    log.clear();
    const ModelFile& file = *order[i];
    const auto result = test_support::parse_file(converter, fs::path(file.folder) / file.name,
                                                 FileContent(file.bytes));
    if (result) {
      EXPECT_EQ(log.texts(), std::vector<std::string>{expected.file_lines[i]}) << file.name;
    } else {
      EXPECT_EQ("    Error while reading file, skipping it: " + result.error().display(),
                expected.file_lines[i])
          << file.name;
    }
  }
  log.clear();
  converter.decide_groups([](const fs::path& path) { return system::path_to_utf8(path); });
  EXPECT_EQ(log.texts(), expected.warnings);

  const auto* group = converter.entries().find(GROUP);
  EXPECT_EQ(group != nullptr, !expected.kept.empty());
  if (group != nullptr) check_merged(expected, *group, tally);

  Outcome outcome{
      {expected.warnings.begin(), expected.warnings.end()}, {}, expected.description_refused};
  for (const auto* file : expected.kept) outcome.kept.insert(file->name);
  return outcome;
}

// The group's files in a folder, read and written by the two passes with
// the folders listed in name order or its reverse: the whole log and the
// merged file are the model's for the order the files were read in.
Outcome run_passes(const std::vector<ModelFile>& files, bool reversed, Tally& tally) {
  SCOPED_TRACE(reversed ? "both passes, listed in reverse name order"
                        : "both passes, listed in name order");
  test_support::MemoryDisk memory;
  for (const auto& file : files)
    memory.files[test_support::MemoryDisk::at(file.shown())] = file.bytes;
  test_support::ReorderingDisk disk(reversed ? test_support::ReorderingDisk::Order::AgainstName
                                             : test_support::ReorderingDisk::Order::ByName,
                                    0, memory);
  test_support::LogCapture log;
  {
    DatevLodas converter;
    EXPECT_TRUE(converter.read_files(disk.patient()));
    EXPECT_TRUE(converter.write_files(disk.patient()));
  }
  const auto messages = log.texts();
  std::vector<const ModelFile*> order;
  for (const auto& message : messages) {
    if (!message.starts_with("Reading file ")) continue;
    for (const auto& file : files) {
      if (message == "Reading file " + file.name) order.push_back(&file);
    }
  }
  EXPECT_EQ(order.size(), files.size());
  const Expected expected = expect(order, tally);
  std::vector<std::string> log_expected{"#### Reading files:"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    log_expected.push_back("Reading file " + order[i]->name);
    log_expected.push_back(expected.file_lines[i]);
  }
  log_expected.insert(log_expected.end(), expected.warnings.begin(), expected.warnings.end());
  const std::string entries = std::to_string(expected.entries);
  log_expected.insert(
      log_expected.end(),
      {"Reading files finished; read a total of " + std::to_string(order.size()) + " files",
       "#### Statistics:", "Found a total of " + entries + " entries"});
  if (expected.kept.empty()) {
    log_expected.insert(log_expected.end(), {"Found a total of 0 groups", "#### Writing files:",
                                             "    No files written, no entries found"});
  } else {
    log_expected.insert(
        log_expected.end(),
        {"Found a total of 1 groups",
         "    Group Beraternummer: 4711; Mandantennummer: 00042: found a total of " + entries +
             " entries",
         "#### Writing files:", "Writing to file Zusammenfassung_4711_00042.txt",
         "    Wrote " + entries + " entries"});
    // The data records written are the kept files'.
    std::string written;
    for (const auto* file : expected.kept) {
      for (const auto& [name, body] : file->sections) {
        if (name != lodas::BEWEGUNGSDATEN) continue;
        written += body;
        if (!body.empty() && !body.ends_with('\n')) written += "\r\n";
      }
    }
    const std::string merged = memory.files["/Zusammenfassung_4711_00042.txt"];
    if (std::any_of(expected.kept.begin(), expected.kept.end(),
                    [](const ModelFile* file) { return file->count(lodas::BEWEGUNGSDATEN) > 0; })) {
      EXPECT_NE(merged.find("[Bewegungsdaten]\r\n" + written), std::string::npos)
          << merged << "\n---\n"
          << written;
    }
  }
  EXPECT_EQ(messages, log_expected);
  ++tally.whole_passes;
  Outcome outcome{
      {expected.warnings.begin(), expected.warnings.end()}, {}, expected.description_refused};
  for (const auto* file : expected.kept) outcome.kept.insert(file->name);
  return outcome;
}

// Which files are set apart, whatever the order: the same in every order
// unless a description clash, which the first description decides, refused a
// file in one of them.
void compare_orders(const std::vector<Outcome>& outcomes, Tally& tally) {
  if (std::any_of(outcomes.begin(), outcomes.end(),
                  [](const Outcome& outcome) { return outcome.description_refused; })) {
    return;
  }
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.warnings, outcomes.front().warnings);
    EXPECT_EQ(outcome.kept, outcomes.front().kept);
  }
  ++tally.orders_compared;
}

TEST(LodasMergeProperty, EveryRecordOnceInOrderUnderItsOwnDescription) {
  GroupMaker maker(20240131);
  Tally tally;
  for (int i = 0; i < 3000 && !testing::Test::HasFatalFailure(); ++i) {
    const auto files = maker.make_group();
    SCOPED_TRACE("group " + std::to_string(i));
    // As made, reversed, and shuffled.
    std::vector<const ModelFile*> order;
    for (const auto& file : files) order.push_back(&file);
    std::vector<Outcome> outcomes;
    outcomes.push_back(read_in_order(order, tally));
    std::reverse(order.begin(), order.end());
    outcomes.push_back(read_in_order(order, tally));
    std::shuffle(order.begin(), order.end(), maker.random());
    outcomes.push_back(read_in_order(order, tally));
    if (i % 25 == 0) {
      outcomes.push_back(run_passes(files, false, tally));
      outcomes.push_back(run_passes(files, true, tally));
    }
    compare_orders(outcomes, tally);
    ++tally.groups;
  }
  // The groups hold what the merge has to get right, not only easy cases.
  EXPECT_GT(tally.kept, 12000u);
  EXPECT_GT(tally.set_apart_lacking, 600u);
  // (Rare: settings that hold lack one only where no file states it with
  // the same values besides.)
  EXPECT_GT(tally.set_apart_stating, 50u);
  EXPECT_GT(tally.set_apart_other, 1200u);
  EXPECT_GT(tally.kept_lacking, 2000u);
  EXPECT_GT(tally.layout_not_first, 1000u);
  EXPECT_GT(tally.layout_set_apart, 5u);
  EXPECT_GT(tally.orders_compared, 2000u);
  EXPECT_GT(tally.first_without_descriptions, 1000u);
  EXPECT_GT(tally.first_without_records, 500u);
  EXPECT_GT(tally.two_record_sections, 3000u);
  EXPECT_EQ(tally.whole_passes, 240u);
}

}  // namespace
}  // namespace common::formats
