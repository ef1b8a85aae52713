#include "common/formats/datev_lodas_settings.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace common::formats::datev_lodas {

namespace {

// Which data records a reading setting can act on: whether a file that lacks
// it reads a record as one that has it does depends on that alone, as what
// LODAS takes for a missing setting is not known here.
enum class Reach {
  EveryRecord,  // the field separator, the decimal mark, the date format
  AnyPlace,     // the string delimiter, wherever a line holds it
  LineStart,    // the comment mark, at the start of a line
};

struct SettingRule {
  std::array<std::string_view, 2> keys;  // the usual key, and another name where there is one
  Reach reach;
  // Characters that a missing setting may stand for and that then act on a
  // record as the setting does: the quotation marks, the usual comment mark.
  std::string_view usual;
};

// In the order of ReadingSettings.
constexpr std::array<SettingRule, 5> SETTING_RULES{{
    {{"Feldtrennzeichen", ""}, Reach::EveryRecord, ""},
    {{"Zahlenkomma", ""}, Reach::EveryRecord, ""},
    {{"Datumsformat", "Datumsangaben"}, Reach::EveryRecord, ""},
    {{"Stringbegrenzer", ""}, Reach::AnyPlace, "\"'"},
    {{"Kommentarzeichen", ""}, Reach::LineStart, "*"},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Whether the setting of `rule` with the value `value`, which one of two files
// has and the other lacks, can act on one of the data-record lines `records`.
bool acts_on_records(const SettingRule& rule, std::string_view value,
                     const std::vector<std::string_view>& records) {
  const auto any_line = [&](auto&& acts_on) {
    return std::any_of(records.begin(), records.end(), acts_on);
  };
  switch (rule.reach) {
    case Reach::EveryRecord:
      return any_line([](std::string_view line) { return !is_comment_or_blank(line); });
    case Reach::AnyPlace: {
      const std::string marks = std::string(value) + std::string(rule.usual);
      return any_line([&](std::string_view line) {
        return line.find_first_of(marks) != std::string_view::npos;
      });
    }
    case Reach::LineStart:
      return any_line([&](std::string_view line) {
        return (!value.empty() && line.starts_with(value)) ||
               (!line.empty() && rule.usual.find(line.front()) != std::string_view::npos);
      });
  }
  return true;
}

}  // namespace

bool is_comment_or_blank(std::string_view line) { return line.empty() || line.front() == '*'; }

ReadingSettings reading_settings(const std::vector<std::string_view>& allgemein_lines) {
  ReadingSettings settings;
  for (std::size_t i = 0; i < settings.size(); ++i) settings[i].name = SETTING_RULES[i].keys[0];
  for (const auto line : allgemein_lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    for (std::size_t i = 0; i < settings.size(); ++i) {
      for (const auto name : SETTING_RULES[i].keys) {
        if (settings[i].value || name.empty() || !equal_ignoring_case(key, name)) continue;
        settings[i] = {name, std::string(line.substr(equals + 1))};
      }
    }
  }
  return settings;
}

std::optional<std::size_t> differing_setting(
    const ReadingSettings& holding, const ReadingSettings& file,
    const std::function<std::vector<std::string_view>()>& file_records) {
  std::optional<std::vector<std::string_view>> records;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto& holding_value = holding[i].value;
    const auto& file_value = file[i].value;
    if (holding_value == file_value) continue;
    if (holding_value && file_value) return i;
    const std::string_view value = holding_value ? *holding_value : *file_value;
    if (!records) records = file_records();
    if (acts_on_records(SETTING_RULES[i], value, *records)) return i;
  }
  return std::nullopt;
}

namespace {

// Whether `more` states every setting that `fewer` states, with the same
// value, and at least one that `fewer` lacks.
bool states_more(const ReadingSettings& more, const ReadingSettings& fewer) {
  bool besides = false;
  for (std::size_t i = 0; i < more.size(); ++i) {
    if (fewer[i].value) {
      if (more[i].value != fewer[i].value) return false;
    } else if (more[i].value) {
      besides = true;
    }
  }
  return besides;
}

}  // namespace

std::size_t holding_settings(const std::vector<SettingsOfFile>& files) {
  // Settings that state more come first, then the least values, then the
  // least keys in byte order: the same values under the two names of the
  // date format are two settings of a file, and which the merged file
  // carries must not follow from the order of the files.
  const auto before = [](const ReadingSettings& a, const ReadingSettings& b) {
    const auto stated = [](const ReadingSettings& settings) {
      return std::count_if(settings.begin(), settings.end(),
                           [](const ReadingSetting& setting) { return setting.value.has_value(); });
    };
    if (stated(a) != stated(b)) return stated(a) > stated(b);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].value != b[i].value) return a[i].value < b[i].value;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].name != b[i].name) return a[i].name < b[i].name;
    }
    return false;
  };
  std::optional<std::size_t> best;
  std::size_t best_entries = 0;
  for (std::size_t candidate = 0; candidate < files.size(); ++candidate) {
    const ReadingSettings& settings = *files[candidate].settings;
    // Each distinct settings once, at the first file that has them.
    const auto same_as_candidate = [&](const SettingsOfFile& file) {
      return *file.settings == settings;
    };
    if (std::find_if(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(candidate),
                     same_as_candidate) != files.begin() + static_cast<std::ptrdiff_t>(candidate)) {
      continue;
    }
    // Settings that another file states too, with the same values, and
    // more besides, never hold: the files that lack a setting never outweigh
    // those that state it.
    if (std::any_of(files.begin(), files.end(), [&](const SettingsOfFile& file) {
          return states_more(*file.settings, settings);
        })) {
      continue;
    }
    std::size_t entries = 0;
    for (const SettingsOfFile& file : files) {
      if (!differing_setting(settings, *file.settings, file.records)) entries += file.entries;
    }
    if (!best || entries > best_entries ||
        (entries == best_entries && before(settings, *files[*best].settings))) {
      best = candidate;
      best_entries = entries;
    }
  }
  // Some file's settings state no less than all others: those that state
  // the most are never left out above.
  return best.value_or(0);
}

}  // namespace common::formats::datev_lodas
