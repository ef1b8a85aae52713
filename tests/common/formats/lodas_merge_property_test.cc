// The LODAS merge over many generated groups of files: sections of every
// kind in any number and order, files that lack a kind, settings that now and
// then differ, descriptions that now and then clash. Whatever the files, for
// the files the converter accepts:
// - every line of every "Bewegungsdaten" section of every accepted file is in
//   the merged file's one "Bewegungsdaten" section, once, in reading order,
//   and no line of a skipped file is;
// - every data record whose own file describes its id stands under that very
//   description in the merged file's one "Satzbeschreibung", which comes
//   before the data records;
// - the "Found" lines of a group's files add up to its merged file's entries,
//   the line ends of its data records;
// - the other sections are the first file's, in its order.
#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/formats/datev_lodas.h"
#include "common/formats/datev_lodas_settings.h"
#include "common/text/lines.h"
#include "support/log_capture.h"
#include "support/parse_file.h"

namespace common::formats {
namespace {

namespace lodas = datev_lodas;

constexpr std::string_view NUMBERS = "BeraterNr=4711\r\nMandantenNr=00042\r\n";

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

// Makes the files of one group, each a LODAS file's bytes. Every data-record
// line of the group is unique, so that where it lands can be told.
class GroupMaker {
 public:
  explicit GroupMaker(unsigned seed) : random_(seed) {}

  std::vector<std::string> make_group() {
    settings_ = {"Kommentarzeichen=*", "Feldtrennzeichen=;", "Zahlenkomma=,",
                 "Datumsformat=TT.MM.JJJJ"};
    std::vector<std::string> files(1 + pick(4));
    for (auto& file : files) file = make_file();
    return files;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(unsigned percent) { return pick(100) < percent; }

  std::string make_file() {
    line_end_ = chance(80) ? "\r\n" : "\n";
    std::string file;
    if (chance(95))
      file += "[Allgemein]" + line_end_ + make_settings();
    else
      file += std::string(NUMBERS);
    // Any number of sections of each kind, in any order.
    std::vector<char> kinds;
    for (std::size_t i = pick(3); i > 0; --i) kinds.push_back('S');
    for (std::size_t i = pick(3); i > 0; --i) kinds.push_back('B');
    if (chance(20)) kinds.push_back('H');
    std::shuffle(kinds.begin(), kinds.end(), random_);
    for (const char kind : kinds) {
      if (kind == 'S') file += "[Satzbeschreibung]" + line_end_ + make_descriptions();
      if (kind == 'B') file += "[Bewegungsdaten]" + line_end_ + make_records();
      if (kind == 'H') file += "[Hinweistext]" + line_end_ + "Bitte pruefen" + line_end_;
    }
    // Now and then the last line of a file has no line end (a header line
    // without one would be no header).
    if (chance(15) && file.ends_with(line_end_) && !file.ends_with("]" + line_end_)) {
      file.resize(file.size() - line_end_.size());
    }
    return file;
  }

  std::string make_settings() {
    std::string lines = std::string(NUMBERS) + "Ziel=LODAS" + line_end_;
    for (const auto& setting : settings_) {
      if (chance(3)) continue;                                     // a setting missing
      lines += (chance(3) ? setting + "x" : setting) + line_end_;  // or another value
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
    for (std::size_t i = pick(5); i > 0; --i) {
      const std::size_t kind = pick(20);
      if (kind == 0)
        body += line_end_;
      else if (kind == 1)
        body += "*Kommentar " + std::to_string(serial_++) + line_end_;
      else {
        auto id =
            std::next(LAYOUTS.begin(), static_cast<std::ptrdiff_t>(pick(LAYOUTS.size())))->first;
        const std::string quote = chance(5) ? "\"" : "";
        body += id + ";" + quote + "R" + std::to_string(serial_++) + quote + ";12,50;" + line_end_;
      }
    }
    return body;
  }

  std::mt19937 random_;
  std::vector<std::string> settings_;
  std::string line_end_;
  std::size_t serial_ = 0;
};

// The lines of every "Bewegungsdaten" body of a file, in order.
std::vector<std::string> record_lines(const lodas::ParsedFile& file) {
  std::vector<std::string> lines;
  for (const auto body : file.bewegungsdaten()) {
    text::for_each_line(body, [&](std::string_view line) { lines.emplace_back(line); });
  }
  return lines;
}

// The first description line of `id` in `file`, or nothing.
const std::string* own_description(const lodas::ParsedFile& file, std::string_view id) {
  for (const auto& section : file.sections) {
    if (section.descriptions() == nullptr) continue;
    for (const auto& description : section.descriptions()->descriptions) {
      if (description.record_id == id) return &description.line;
    }
  }
  return nullptr;
}

std::size_t count_kind(const lodas::ParsedFile& file, std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(file.sections.begin(), file.sections.end(),
                    [&](const lodas::DatevSection& section) { return section.name() == name; }));
}

std::size_t index_of(const lodas::ParsedFile& file, std::string_view name) {
  for (std::size_t i = 0; i < file.sections.size(); ++i) {
    if (file.sections[i].name() == name) return i;
  }
  return file.sections.size();
}

// The sections of a file but those of the two merged kinds.
std::vector<lodas::DatevSection> other_sections(const lodas::ParsedFile& file) {
  std::vector<lodas::DatevSection> others;
  for (const auto& section : file.sections) {
    if (section.name() != lodas::SATZBESCHREIBUNG && section.name() != lodas::BEWEGUNGSDATEN) {
      others.push_back(section);
    }
  }
  return others;
}

struct Tally {
  std::size_t groups = 0;
  std::size_t accepted = 0;
  std::size_t skipped_for_settings = 0;
  std::size_t first_without_descriptions = 0;  // and a later file with some
  std::size_t first_without_records = 0;       // and a later file with some
  std::size_t two_record_sections = 0;         // in one accepted file
};

void check_group(const std::vector<std::string>& contents, Tally& tally) {
  test_support::LogCapture log;
  DatevLodas converter;
  std::vector<lodas::ParsedFile> accepted;
  std::string first_name;  // of the first accepted file
  std::vector<std::string> skipped_lines;
  std::size_t found = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    log.clear();
    const std::string name = "Datei_" + std::to_string(i) + ".txt";
    const auto result = test_support::parse_file(converter, name, FileContent(contents[i]));
    auto file = lodas::parse_content(contents[i]);
    ASSERT_TRUE(file.has_value());
    if (!result) {
      const auto kind = result.error().kind();
      ASSERT_TRUE(kind == FormatError::Kind::SatzbeschreibungDiffers ||
                  kind == FormatError::Kind::SatzbeschreibungNotFound)
          << result.error().debug();
      for (auto& line : record_lines(file->second)) skipped_lines.push_back(std::move(line));
      continue;
    }
    const auto messages = log.texts();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& message = messages.front();
    ASSERT_TRUE(message.starts_with("    Found ")) << message;
    found += std::stoul(message.substr(10));
    if (count_kind(file->second, lodas::BEWEGUNGSDATEN) > 1) ++tally.two_record_sections;
    if (accepted.empty()) first_name = name;
    accepted.push_back(std::move(file->second));
  }
  ++tally.groups;
  if (accepted.empty()) return;
  tally.accepted += accepted.size();
  const auto* group = converter.entries().find({"4711", "00042"});
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->files(), accepted);

  const auto output = DatevLodas::output_of({"4711", "00042"}, *group);
  std::string bytes = output.head;
  for (const auto part : output.body) bytes += part;
  const auto merged = lodas::parse_content(std::string(NUMBERS) + bytes);
  ASSERT_TRUE(merged.has_value());
  const lodas::ParsedFile& out = merged->second;

  // Found equals written, and written is what the file holds.
  std::size_t line_ends = 0;
  for (const auto body : out.bewegungsdaten()) line_ends += text::count_line_feeds(body);
  EXPECT_EQ(output.entries, found);
  EXPECT_EQ(line_ends, found);

  // Every record line once, in reading order; none of a skipped file.
  std::vector<std::string> expected_lines;
  bool any_records = false;
  bool any_descriptions = false;
  for (const auto& file : accepted) {
    any_records = any_records || count_kind(file, lodas::BEWEGUNGSDATEN) > 0;
    any_descriptions = any_descriptions || count_kind(file, lodas::SATZBESCHREIBUNG) > 0;
    for (auto& line : record_lines(file)) expected_lines.push_back(std::move(line));
  }
  EXPECT_EQ(count_kind(out, lodas::BEWEGUNGSDATEN), any_records ? 1u : 0u);
  EXPECT_EQ(count_kind(out, lodas::SATZBESCHREIBUNG), any_descriptions ? 1u : 0u);
  const auto merged_lines = record_lines(out);
  ASSERT_EQ(merged_lines, expected_lines);
  for (const auto& line : skipped_lines) {
    if (line.empty()) continue;
    EXPECT_EQ(std::find(merged_lines.begin(), merged_lines.end(), line), merged_lines.end())
        << "a skipped file's record was merged: " << line;
  }

  // Every record under its own file's description, descriptions first.
  for (const auto& file : accepted) {
    if (count_kind(file, lodas::SATZBESCHREIBUNG) == 0) continue;
    for (const auto id : lodas::data_record_ids(file)) {
      const std::string* own = own_description(file, id);
      ASSERT_NE(own, nullptr);
      const std::string* kept = own_description(out, id);
      ASSERT_NE(kept, nullptr) << "record id " << id << " is not described";
      EXPECT_EQ(*kept, *own) << "record id " << id << " is described otherwise";
    }
  }
  const lodas::ParsedFile& first = accepted.front();
  const bool first_has_reverse_order =
      count_kind(first, lodas::SATZBESCHREIBUNG) > 0 &&
      count_kind(first, lodas::BEWEGUNGSDATEN) > 0 &&
      index_of(first, lodas::BEWEGUNGSDATEN) < index_of(first, lodas::SATZBESCHREIBUNG);
  if (any_records && any_descriptions && !first_has_reverse_order) {
    EXPECT_LT(index_of(out, lodas::SATZBESCHREIBUNG), index_of(out, lodas::BEWEGUNGSDATEN));
  }
  if (any_descriptions && count_kind(first, lodas::SATZBESCHREIBUNG) == 0) {
    ++tally.first_without_descriptions;
  }
  if (any_records && count_kind(first, lodas::BEWEGUNGSDATEN) == 0) ++tally.first_without_records;

  // The other sections are the first file's. A first file whose last section
  // ends without a line end reads back with one.
  auto others = other_sections(first);
  auto merged_others = other_sections(out);
  if (!others.empty() && !merged_others.empty() && others.back().raw() != nullptr &&
      !others.back().raw()->content.ends_with('\n')) {
    auto& content = std::get<lodas::DatevSection::Raw>(merged_others.back().value).content;
    if (content.ends_with("\r\n")) content.resize(content.size() - 2);
  }
  EXPECT_EQ(merged_others, others);
}

TEST(LodasMergeProperty, EveryRecordOnceInOrderUnderItsOwnDescription) {
  GroupMaker maker(20240131);
  Tally tally;
  for (int i = 0; i < 3000 && !testing::Test::HasFatalFailure(); ++i) {
    const auto group = maker.make_group();
    SCOPED_TRACE("group " + std::to_string(i));
    check_group(group, tally);
  }
  // The groups hold what the merge has to get right, not only easy cases.
  EXPECT_GT(tally.accepted, 4000u);
  EXPECT_GT(tally.skipped_for_settings, 500u);
  EXPECT_GT(tally.first_without_descriptions, 200u);
  EXPECT_GT(tally.first_without_records, 200u);
  EXPECT_GT(tally.two_record_sections, 500u);
}

}  // namespace
}  // namespace common::formats
