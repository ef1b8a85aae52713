#include "common/formats/datev_lodas_settings.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace common::formats::datev_lodas {

namespace {

constexpr std::string_view ALLGEMEIN = "Allgemein";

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
// has and the other lacks, can act on a data record of `file`.
bool acts_on_records(const SettingRule& rule, std::string_view value, const ParsedFile& file) {
  const auto bodies = file.bewegungsdaten();
  const auto any_line = [&](auto&& acts_on) {
    bool found = false;
    for (const auto body : bodies) {
      for_each_body_line(body, [&](std::string_view line) { found = found || acts_on(line); });
    }
    return found;
  };
  switch (rule.reach) {
    case Reach::EveryRecord:
      return any_line([](std::string_view line) { return !line.empty() && line.front() != '*'; });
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

ReadingSettings reading_settings(const ParsedFile& file) {
  ReadingSettings settings;
  for (std::size_t i = 0; i < settings.size(); ++i) settings[i].name = SETTING_RULES[i].keys[0];
  for (const auto& section : file.sections) {
    const auto* allgemein = section.raw();
    if (allgemein == nullptr || allgemein->name != ALLGEMEIN) continue;
    for_each_body_line(allgemein->content, [&](std::string_view line) {
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) return;
      const std::string_view key = line.substr(0, equals);
      for (std::size_t i = 0; i < settings.size(); ++i) {
        for (const auto name : SETTING_RULES[i].keys) {
          if (settings[i].value || name.empty() || !equal_ignoring_case(key, name)) continue;
          settings[i] = {name, std::string(line.substr(equals + 1))};
        }
      }
    });
  }
  return settings;
}

std::optional<std::string_view> differing_setting(const ParsedFile& first,
                                                  const ParsedFile& later) {
  const ReadingSettings first_settings = reading_settings(first);
  const ReadingSettings later_settings = reading_settings(later);
  for (std::size_t i = 0; i < later_settings.size(); ++i) {
    const auto& first_value = first_settings[i].value;
    const auto& later_value = later_settings[i].value;
    if (first_value == later_value) continue;
    // Named as the later file writes it, where it does.
    const std::string_view name = later_value ? later_settings[i].name : first_settings[i].name;
    if (first_value && later_value) return name;
    const std::string_view value = first_value ? *first_value : *later_value;
    if (acts_on_records(SETTING_RULES[i], value, later)) return name;
  }
  return std::nullopt;
}

}  // namespace common::formats::datev_lodas
