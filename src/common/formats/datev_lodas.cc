#include "common/formats/datev_lodas_internal.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "common/formats/datev_lodas_settings.h"
#include "common/log/log.h"
#include "common/pipeline/file_history.h"
#include "common/pipeline/file_replacer.h"
#include "common/pipeline/line_list.h"
#include "common/system/paths.h"
#include "common/text/debug_string.h"
#include "common/text/lines.h"
#include "common/text/regex.h"
#include "common/text/utf8.h"

namespace common::formats {

namespace datev_lodas {

namespace {

// The patterns run over the raw bytes of a file, whatever its encoding: a
// byte that is not part of valid UTF-8 matches no character, so a header
// whose name holds one is no header, and everything else is still found.
constexpr std::string_view REGEX_BERATERNUMMER = "BeraterNr=([0-9]+)";
constexpr std::string_view REGEX_MANDANTENNUMMER = "MandantenNr=([0-9]+)";
constexpr std::string_view REGEX_SECTION_HEADER = "(?m)^\\[([^\\]]+)\\]\\r?\\n";

const text::Regex& beraternummer_regex() {
  static const text::Regex regex(REGEX_BERATERNUMMER, text::Regex::Subject::AnyBytes);
  return regex;
}

const text::Regex& mandantennummer_regex() {
  static const text::Regex regex(REGEX_MANDANTENNUMMER, text::Regex::Subject::AnyBytes);
  return regex;
}

const text::Regex& section_header_regex() {
  static const text::Regex regex(REGEX_SECTION_HEADER, text::Regex::Subject::AnyBytes);
  return regex;
}

// The bytes of a usual data record with its CR LF: "21;6477;01/11/2023;7,50".
constexpr std::size_t USUAL_RECORD = 32;

constexpr std::uint64_t NOT_A_NUMBER = std::numeric_limits<std::uint64_t>::max();

// The Unicode white-space characters in UTF-8.
constexpr std::array<std::string_view, 25> WHITE_SPACE{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// `text` must be valid UTF-8: then a white-space sequence at either end is
// a whole character.
std::string_view trim_white_space(std::string_view text) {
  const auto space_size = [&](auto&& at_end) -> std::size_t {
    for (const auto space : WHITE_SPACE) {
      if (at_end(space)) return space.size();
    }
    return 0;
  };
  while (const auto n = space_size([&](auto space) { return text.starts_with(space); })) {
    text.remove_prefix(n);
  }
  while (const auto n = space_size([&](auto space) { return text.ends_with(space); })) {
    text.remove_suffix(n);
  }
  return text;
}

void append_header_line(std::string& out, std::string_view name) {
  out += '[';
  out += name;
  out += ']';
  out += pipeline::CRLF;
}

void append_descriptions(std::string& out,
                         const std::vector<const Satzbeschreibung*>& descriptions) {
  for (const auto* description : descriptions) {
    for (const auto& comment : description->comments) {
      out += comment;
      out += pipeline::CRLF;
    }
    out += description->line;
    out += pipeline::CRLF;
  }
}

bool is_descriptions_section(const DatevSection& section) {
  return section.descriptions() != nullptr;
}

bool is_records_section(const DatevSection& section) {
  return section.raw() != nullptr && section.raw()->name == BEWEGUNGSDATEN;
}

// What the files of a group bring to its merged file besides the first
// file's own sections.
struct GroupParts {
  std::vector<std::string_view> records;  // every data-records body, in reading order
  std::size_t records_size = 0;           // their bytes, line ends added
  bool has_records = false;               // some file has a "Bewegungsdaten" section
  bool has_descriptions = false;          // some file has a "Satzbeschreibung" section
};

GroupParts gather_parts(const std::vector<ParsedFile>& files) {
  GroupParts parts;
  for (const auto& file : files) {
    for (const auto& section : file.sections) {
      if (is_descriptions_section(section)) parts.has_descriptions = true;
      if (!is_records_section(section)) continue;
      parts.has_records = true;
      parts.records.emplace_back(section.raw()->content);
      parts.records_size += section.raw()->content.size() + pipeline::CRLF.size();
    }
  }
  return parts;
}

// Calls `visit` with every record description of `file`, in the order that
// merging meets them: section by section, line by line.
template <typename Visit>
void for_each_description(const ParsedFile& file, Visit&& visit) {
  for (const auto& section : file.sections) {
    const auto* descriptions = section.descriptions();
    if (descriptions == nullptr) continue;
    for (const auto& description : descriptions->descriptions) visit(description);
  }
}

// The part of a line that names its record: up to the first ';', or all.
std::string_view record_id_of(std::string_view line) { return line.substr(0, line.find(';')); }

// The lines of a section body. A body that stops with a carriage return, no
// line feed after it, ends its last line there as a CR LF would.
std::string_view body_lines(std::string_view body) {
  if (body.ends_with('\r')) body.remove_suffix(1);
  return body;
}

// A data-records body that stops in the middle of a line would run on into
// the next file's first record; it is closed with CR LF instead.
bool needs_line_end(std::string_view records) { return !records.empty() && records.back() != '\n'; }

// Appends data-records bodies one after the other, each ended by a line end,
// and returns the entries they hold.
std::size_t append_records(std::string& out, const std::vector<std::string_view>& bodies) {
  std::size_t entries = 0;
  for (const auto body : bodies) {
    out += body;
    if (needs_line_end(body)) out += pipeline::CRLF;
    entries += count_entries(body);
  }
  return entries;
}

}  // namespace

std::string EntryHeader::display() const {
  return fmt::format("Beraternummer: {}; Mandantennummer: {}", beraternummer, mandantennummer);
}

std::size_t EntryHeader::Hash::operator()(const EntryHeader& header) const {
  return pipeline::hash_pair(header.beraternummer, header.mandantennummer);
}

std::string_view DatevSection::name() const {
  if (const auto* section = raw()) return section->name;
  return Descriptions::name;
}

std::vector<std::string_view> ParsedFile::bewegungsdaten() const {
  std::vector<std::string_view> bodies;
  for (const auto& section : sections) {
    if (is_records_section(section)) bodies.emplace_back(section.raw()->content);
  }
  return bodies;
}

std::vector<SectionHeader> extract_sections(std::string_view content) {
  std::vector<SectionHeader> headers;
  std::size_t offset = 0;
  while (auto match = section_header_regex().search(content, offset)) {
    headers.push_back({match->start, match->end, std::string(match->groups[1])});
    offset = match->end;  // a header ends in a line feed, so it is never empty
  }
  return headers;
}

namespace {

// Sections that hold no records but are known: a line of them that looks
// like a record is none. Stammdaten holds master-data records, which the
// merged file keeps with the first file's sections.
constexpr std::string_view STAMMDATEN = "Stammdaten";

bool merge_knows(std::string_view section) {
  return section == ALLGEMEIN || section == SATZBESCHREIBUNG || section == BEWEGUNGSDATEN ||
         section == STAMMDATEN;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The section the merge reads by a name that `name` is in other letter case.
std::optional<std::string_view> known_in_other_case(std::string_view name) {
  for (const std::string_view known : {ALLGEMEIN, SATZBESCHREIBUNG, BEWEGUNGSDATEN}) {
    if (name != known && equal_ignoring_case(name, known)) return known;
  }
  return std::nullopt;
}

// The number of the line at each of a rising series of byte offsets in
// `content`: the line feeds before it are counted on from the offset asked
// before.
class LineNumbers {
 public:
  explicit LineNumbers(std::string_view content) : content_(content) {}
  std::size_t at(std::size_t byte) {
    number_ += text::count_line_feeds(content_.substr(counted_, byte - counted_));
    counted_ = byte;
    return number_;
  }

 private:
  std::string_view content_;
  std::size_t counted_ = 0;
  std::size_t number_ = 1;
};

// What keeps a line that is no section header from being the one it looks
// like; `line` without its line feed, `ends` whether one follows.
std::optional<HeaderFault> header_fault(std::string_view line, bool ends) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t close = line.find(']');
  if (!line.starts_with('[') || close == std::string_view::npos || close < 2) return std::nullopt;
  // A name that the header pattern cannot read keeps it no header either way.
  if (!text::is_valid_utf8(line.substr(1, close - 1))) return std::nullopt;
  const std::string_view rest = line.substr(close + 1);
  if (!std::all_of(rest.begin(), rest.end(), is_space)) return std::nullopt;
  if (!rest.empty()) return HeaderFault::BlankAfterBracket;
  if (!ends) return HeaderFault::NoLineEnd;
  return std::nullopt;
}

// Appends the lines that look like section headers but are not read as
// the one they look like. Only a '[' at a line's start can begin one.
void find_stray_headers(std::string_view content, const std::vector<SectionHeader>& headers,
                        std::vector<StrayHeader>& stray) {
  LineNumbers numbers(content);
  std::size_t next = 0;  // the first header that does not end before `pos`
  std::size_t pos = 0;
  while ((pos = content.find('[', pos)) != std::string_view::npos) {
    while (next < headers.size() && headers[next].end <= pos) ++next;
    if (next < headers.size() && headers[next].start <= pos) {
      const SectionHeader& header = headers[next];
      if (header.start == pos) {
        if (const auto known = known_in_other_case(header.name)) {
          std::string_view line = content.substr(pos, header.end - pos - 1);
          if (line.ends_with('\r')) line.remove_suffix(1);
          stray.push_back(
              {{numbers.at(pos), std::string(line)}, HeaderFault::OtherLetterCase, *known});
        }
      }
      pos = header.end;
      continue;
    }
    if (pos != 0 && content[pos - 1] != '\n') {
      ++pos;
      continue;
    }
    const std::size_t line_feed = content.find('\n', pos);
    const bool ends = line_feed != std::string_view::npos;
    const std::size_t end = ends ? line_feed : content.size();
    std::string_view line = content.substr(pos, end - pos);
    if (const auto fault = header_fault(line, ends)) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      stray.push_back({{numbers.at(pos), std::string(line)}, *fault, {}});
    }
    pos = end;
  }
}

// Adds the lines that look like records before the first header and in
// the sections the merge does not know.
void find_stray_records(std::string_view content, const std::vector<SectionHeader>& headers,
                        const ParsedFile& file, LineSample& stray) {
  std::optional<FirstDescriptions> described;  // made once a line is looked at
  LineNumbers numbers(content);
  const auto look_through = [&](std::size_t start, std::size_t end) {
    text::for_each_line(content.substr(start, end - start), [&](std::string_view line) {
      if (is_comment_or_blank(line) || line.find(';') == std::string_view::npos) return;
      if (!described) described = first_descriptions(file);
      const bool record = described->empty() ? first_field_is_number(line)
                                             : described->find(record_id_of(line)) != nullptr;
      if (!record) return;
      if (line.ends_with('\r')) line.remove_suffix(1);
      stray.add(numbers.at(static_cast<std::size_t>(line.data() - content.data())), line);
    });
  };
  look_through(0, headers.empty() ? content.size() : headers.front().start);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (merge_knows(headers[i].name)) continue;
    look_through(headers[i].end, i + 1 < headers.size() ? headers[i + 1].start : content.size());
  }
}

}  // namespace

StrayLines find_stray_lines(std::string_view content, const ParsedFile& file) {
  // Sections are found in the file as parse_content reads it.
  content = text::without_bom(content);
  StrayLines stray;
  const auto headers = extract_sections(content);
  find_stray_headers(content, headers, stray.headers);
  find_stray_records(content, headers, file, stray.records);
  return stray;
}

std::vector<Satzbeschreibung> parse_descriptions(std::string_view body) {
  std::vector<Satzbeschreibung> descriptions;
  std::vector<std::string> pending_comments;
  text::for_each_line(body_lines(body), [&](std::string_view line) {
    if (line.empty()) return;
    if (line.front() == '*') {
      pending_comments.emplace_back(line);
      return;
    }
    descriptions.push_back(
        {std::string(record_id_of(line)), std::move(pending_comments), std::string(line)});
    pending_comments.clear();
  });
  return descriptions;
}

std::expected<std::pair<EntryHeader, ParsedFile>, FormatError> parse_content(
    std::string_view content) {
  content = text::without_bom(content);
  const auto berater = beraternummer_regex().search(content);
  if (!berater) return std::unexpected(FormatError::beraternummer_not_found());
  const auto mandant = mandantennummer_regex().search(content);
  if (!mandant) return std::unexpected(FormatError::mandantennummer_not_found());

  std::pair<EntryHeader, ParsedFile> parsed{
      EntryHeader{std::string(berater->groups[1]), std::string(mandant->groups[1])}, {}};
  auto& sections = parsed.second.sections;
  const auto headers = extract_sections(content);
  sections.reserve(headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::size_t body_end = i + 1 < headers.size() ? headers[i + 1].start : content.size();
    const std::string_view body = content.substr(headers[i].end, body_end - headers[i].end);
    auto& section = sections.emplace_back().value;
    if (headers[i].name == SATZBESCHREIBUNG) {
      section.emplace<DatevSection::Descriptions>(parse_descriptions(body));
    } else {
      section.emplace<DatevSection::Raw>(headers[i].name, std::string(body));
    }
  }
  return parsed;
}

std::uint64_t record_sort_key(std::string_view record_id) {
  if (!text::is_valid_utf8(record_id)) return NOT_A_NUMBER;
  std::string_view digits = trim_white_space(record_id);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return NOT_A_NUMBER;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return NOT_A_NUMBER;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (NOT_A_NUMBER - digit) / 10) return NOT_A_NUMBER;  // beyond 64 bits
    value = value * 10 + digit;
  }
  return value;
}

std::size_t count_entries(std::string_view records) {
  return text::count_line_feeds(records) + (needs_line_end(records) ? 1 : 0);
}

std::size_t count_entries(const ParsedFile& file) {
  std::size_t count = 0;
  for (const auto records : file.bewegungsdaten()) count += count_entries(records);
  return count;
}

std::size_t count_entries(const Group& group) { return group.entries(); }

std::vector<std::string_view> data_record_ids(std::string_view records) {
  std::vector<std::string_view> ids;
  text::for_each_line(body_lines(records), [&](std::string_view line) {
    if (!is_comment_or_blank(line)) ids.push_back(record_id_of(line));
  });
  return ids;
}

std::vector<std::string_view> data_record_ids(const ParsedFile& file) {
  std::vector<std::string_view> ids;
  for (const auto records : file.bewegungsdaten()) {
    const auto own = data_record_ids(records);
    ids.insert(ids.end(), own.begin(), own.end());
  }
  return ids;
}

namespace {

// Calls `visit` with the body of each "Bewegungsdaten" section of `file`, in
// order, until it returns false, without gathering them first: the history
// asks for one record at a time.
template <typename Visit>
void for_each_bewegungsdaten(const ParsedFile& file, Visit&& visit) {
  for (const auto& section : file.sections) {
    if (is_records_section(section) && !visit(std::string_view(section.raw()->content))) return;
  }
}

}  // namespace

void data_records(const ParsedFile& file, std::vector<pipeline::Record>& records) {
  std::uint64_t before = 0;  // the bytes of the bodies before
  for_each_bewegungsdaten(file, [&](std::string_view body) {
    text::for_each_line(body_lines(body), [&](std::string_view line) {
      if (is_comment_or_blank(line)) return;
      records.push_back({pipeline::hash_of_record(line),
                         before + static_cast<std::uint64_t>(line.data() - body.data()), line});
    });
    before += body.size();
    return true;
  });
}

bool holds_data_record(const ParsedFile& file, std::uint64_t offset, std::string_view record) {
  bool holds = false;
  for_each_bewegungsdaten(file, [&](std::string_view body) {
    if (offset >= body.size()) {
      offset -= body.size();
      return true;
    }
    const std::string_view rest = body_lines(body).substr(static_cast<std::size_t>(offset));
    const std::string_view after = rest.substr(std::min(record.size(), rest.size()));
    holds = rest.starts_with(record) &&
            (after.empty() || after.front() == '\n' || after.starts_with(pipeline::CRLF));
    return false;
  });
  return holds;
}

std::vector<std::string_view> section_lines(const ParsedFile& file, std::string_view name) {
  std::vector<std::string_view> lines;
  for (const auto& section : file.sections) {
    const auto* body = section.raw();
    if (body == nullptr || body->name != name) continue;
    text::for_each_line(body_lines(body->content),
                        [&](std::string_view line) { lines.push_back(line); });
  }
  return lines;
}

void FirstDescriptions::add(const ParsedFile& file, std::size_t index) {
  for_each_description(file, [&](const Satzbeschreibung& description) {
    if (by_id_.try_emplace(description.record_id, firsts_.size()).second) {
      firsts_.push_back({&description, index});
    }
  });
}

const FirstDescriptions::First* FirstDescriptions::find(std::string_view record_id) const {
  const auto found = by_id_.find(record_id);
  return found == by_id_.end() ? nullptr : &firsts_[found->second];
}

FirstDescriptions first_descriptions(const ParsedFile& file) {
  FirstDescriptions first;
  first.add(file, 0);
  return first;
}

std::expected<void, FormatError> check_records_described(const ParsedFile& file) {
  const bool has_descriptions =
      std::any_of(file.sections.begin(), file.sections.end(),
                  [](const DatevSection& section) { return section.descriptions() != nullptr; });
  if (!has_descriptions) return {};
  const auto described = first_descriptions(file);
  for (const auto id : data_record_ids(file)) {
    if (described.find(id) == nullptr) {
      return std::unexpected(FormatError::satzbeschreibung_not_found(id));
    }
  }
  return {};
}

std::expected<void, FormatError> Group::check(const ParsedFile& file) const {
  if (first_descriptions_.empty()) return {};
  // The ids this file describes otherwise than the group: mostly none, and
  // then its data records need no look.
  std::unordered_map<std::string_view, const FirstDescriptions::First*> differing;
  const FirstDescriptions own_firsts = first_descriptions(file);
  for (const auto& own : own_firsts.in_order()) {
    const std::string_view id = own.description->record_id;
    const auto* kept = first_descriptions_.find(id);
    if (kept != nullptr && kept->description->line != own.description->line) {
      differing.emplace(id, kept);
    }
  }
  if (differing.empty()) return {};
  for (const auto id : data_record_ids(file)) {
    if (const auto found = differing.find(id); found != differing.end()) {
      return std::unexpected(
          FormatError::satzbeschreibung_differs(id, file_names_[found->second->file]));
    }
  }
  return {};
}

bool Group::holds(std::size_t anchor, std::uint64_t offset, std::string_view record) const {
  return anchor < files_.size() && holds_data_record(files_[anchor], offset, record);
}

std::size_t Group::add(ParsedFile file, std::string file_name, std::filesystem::path path) {
  const std::size_t entries = count_entries(file);
  file_names_.push_back(std::move(file_name));
  paths_.push_back(std::move(path));
  settings_.push_back(reading_settings(section_lines(file, ALLGEMEIN)));
  files_.push_back(std::move(file));
  first_descriptions_.add(files_.back(), files_.size() - 1);
  entries_ += entries;
  return entries;
}

std::vector<Group::SetApart> Group::decide() {
  std::vector<SetApart> set_apart;
  // Mostly every file says the same, and nothing is to decide.
  if (std::all_of(settings_.begin(), settings_.end(),
                  [&](const ReadingSettings& settings) { return settings == settings_.front(); })) {
    return set_apart;
  }
  const auto records_of = [this](std::size_t file) {
    return [this, file] { return section_lines(files_[file], BEWEGUNGSDATEN); };
  };
  std::vector<SettingsOfFile> files;
  files.reserve(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i) {
    files.push_back({&settings_[i], count_entries(files_[i]), records_of(i)});
  }
  const ReadingSettings holding = settings_[holding_settings(files)];

  Group kept;
  std::optional<std::size_t> layout;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (const auto differing = differing_setting(holding, settings_[i], records_of(i))) {
      const ReadingSetting& own = settings_[i][*differing];
      const ReadingSetting& holds = holding[*differing];
      set_apart.push_back(
          {std::move(paths_[i]), own.value ? own.name : holds.name, own.value, holds.value, {}});
      continue;
    }
    if (auto checked = kept.check(files_[i]); !checked) {
      set_apart.push_back({std::move(paths_[i]), {}, {}, {}, std::move(checked.error())});
      continue;
    }
    if (!layout && settings_[i] == holding) layout = kept.files_.size();
    kept.add(std::move(files_[i]), std::move(file_names_[i]), std::move(paths_[i]));
  }
  kept.layout_ = layout.value_or(0);
  *this = std::move(kept);
  return set_apart;
}

std::vector<const Satzbeschreibung*> merge_descriptions(const std::vector<ParsedFile>& files) {
  FirstDescriptions first;
  for (std::size_t i = 0; i < files.size(); ++i) first.add(files[i], i);
  // The first description of a record id wins, with its comments; equal
  // sort keys keep the order they were met in.
  std::vector<std::pair<std::uint64_t, const Satzbeschreibung*>> keyed;
  keyed.reserve(first.in_order().size());
  for (const auto& [description, file] : first.in_order()) {
    keyed.emplace_back(record_sort_key(description->record_id), description);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Satzbeschreibung*> merged;
  merged.reserve(keyed.size());
  for (const auto& [key, description] : keyed) merged.push_back(description);
  return merged;
}

MergedFile merge_group(const std::vector<ParsedFile>& files, std::size_t layout) {
  MergedFile merged;
  if (files.empty()) return merged;
  const GroupParts parts = gather_parts(files);
  // The data records are most of a merged file; the rest grows the buffer.
  merged.bytes.reserve(parts.records_size);

  const ParsedFile& first = files[layout];
  const auto first_has = [&](bool (*is_kind)(const DatevSection&)) {
    return std::any_of(first.sections.begin(), first.sections.end(), is_kind);
  };
  // A kind of section that the group has and its first file lacks goes where
  // LODAS reads it: the descriptions right before the data records.
  const bool add_descriptions = parts.has_descriptions && !first_has(is_descriptions_section);
  const bool add_records = parts.has_records && !first_has(is_records_section);
  bool descriptions_written = false;
  bool records_written = false;
  // A section added after the first file's last one starts a line of its
  // own, though that one's body stops in the middle of one.
  const auto start_line = [&] {
    if (!merged.bytes.empty() && merged.bytes.back() != '\n') merged.bytes += pipeline::CRLF;
  };
  const auto write_descriptions = [&] {
    start_line();
    append_header_line(merged.bytes, SATZBESCHREIBUNG);
    append_descriptions(merged.bytes, merge_descriptions(files));
    descriptions_written = true;
  };
  const auto write_records = [&] {
    start_line();
    append_header_line(merged.bytes, BEWEGUNGSDATEN);
    merged.entries = append_records(merged.bytes, parts.records);
    records_written = true;
  };

  for (const auto& section : first.sections) {
    if (is_descriptions_section(section)) {
      if (descriptions_written) continue;  // merged into the first one
      write_descriptions();
      if (add_records) write_records();
    } else if (is_records_section(section)) {
      if (records_written) continue;  // merged into the first one
      if (add_descriptions) write_descriptions();
      write_records();
    } else {
      append_header_line(merged.bytes, section.name());
      merged.bytes += section.raw()->content;
    }
  }
  if (parts.has_descriptions && !descriptions_written) write_descriptions();
  if (parts.has_records && !records_written) write_records();
  return merged;
}

}  // namespace datev_lodas

DatevLodas::Prepared DatevLodas::prepare_file(const std::filesystem::path&,
                                              const FileContent& content) {
  if (!content) return std::unexpected(content.error());
  auto parsed = datev_lodas::parse_content(*content);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto& [header, file] = *parsed;
  if (auto described = datev_lodas::check_records_described(file); !described) {
    return std::unexpected(std::move(described.error()));
  }
  datev_lodas::PreparedFile prepared{std::move(header), std::move(file), {}, {}};
  // Room for as many records as lines of the usual length fit in the file,
  // so that the list is mostly made once.
  prepared.records.reserve(content->size() / datev_lodas::USUAL_RECORD + 1);
  datev_lodas::data_records(prepared.file, prepared.records);
  prepared.stray_lines = datev_lodas::find_stray_lines(*content, prepared.file);
  return prepared;
}

std::expected<void, FormatError> DatevLodas::add_file(const std::filesystem::path& path,
                                                      const FileContent&, Prepared&& prepared) {
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // What the group keeps is moved out; the records stay for the reading pass.
  datev_lodas::PreparedFile& file = *prepared;
  if (const auto* earlier = entries_.find(file.header)) {
    if (auto checked = earlier->check(file.file); !checked) return checked;
  }
  auto& group = entries_.find_or_insert(std::move(file.header)).first;
  // The name as the reading pass shows it in its "Reading file" line.
  std::string name = system::file_name_lossy(path);
  const std::size_t entries = group.second.add(std::move(file.file), name, path);
  log::info("    Found {} entries", entries);
  for (const StrayHeader& stray : file.stray_lines.headers) warn_stray_header(name, stray);
  if (!file.stray_lines.records.empty()) {
    warn_records_outside_sections(name, file.stray_lines.records);
  }
  return {};
}

void DatevLodas::decide_groups(
    const std::function<std::string(const std::filesystem::path&)>& name_of) {
  const auto shown = [](const std::optional<std::string>& value) {
    return value ? text::debug_quoted(text::to_utf8_lossy(*value)) : std::string("not set");
  };
  for (std::size_t group = 0; group < entries_.size(); ++group) {
    for (const auto& file : entries_.group_at(group).decide()) {
      if (file.layout) {
        log::warn("    Error while reading file {}, skipping it: {}", name_of(file.path),
                  file.layout->display());
        continue;
      }
      log::warn(
          "    Error while reading file {}, skipping it: Setting {} is {} there, {} for its group",
          name_of(file.path), file.setting, shown(file.value), shown(file.holding));
    }
  }
}

std::pair<std::string_view, std::string_view> DatevLodas::output_name_fields(
    const datev_lodas::EntryHeader& header) {
  return {header.beraternummer, header.mandantennummer};
}

GroupOutput DatevLodas::output_of(const datev_lodas::EntryHeader&,
                                  const datev_lodas::Group& group) {
  auto merged = datev_lodas::merge_group(group.files(), group.layout());
  return {std::move(merged.bytes), {}, merged.entries};
}

}  // namespace common::formats
