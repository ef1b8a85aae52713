// A model, of the tests' own, of which LODAS files of a group the merged file
// keeps for their reading settings: a test or fuzz target computes from it
// which files must be set apart and compares that with what the converter
// did. It is written from the rules as a clerk would state them, not from
// the product's code:
// - the settings are the first line of each of Feldtrennzeichen,
//   Zahlenkomma, Datumsformat (or Datumsangaben), Stringbegrenzer and
//   Kommentarzeichen in the "Allgemein" lines, keys in any letter case;
// - a file's records are read otherwise under other settings when a value
//   differs, or when one of the two lacks a setting that acts on a line of
//   the file's "Bewegungsdaten": the first three act on every data record,
//   Stringbegrenzer on a line holding it or a quotation mark,
//   Kommentarzeichen on a line starting with it or with '*';
// - the settings that hold for a group read the most entries as their own
//   files say; among those, the ones that state more settings, then the
//   least values, then the least key names, in byte order. So the choice is
//   a property of the files, whatever their order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace test_support::lodas_model {

struct Setting {
  std::string name;  // the key it was found under, as written in the rules above
  std::optional<std::string> value;

  bool operator==(const Setting&) const = default;
};
using Settings = std::array<Setting, 5>;

inline const std::array<std::vector<std::string>, 5>& setting_keys() {
  static const std::array<std::vector<std::string>, 5> keys{{{"Feldtrennzeichen"},
                                                             {"Zahlenkomma"},
                                                             {"Datumsformat", "Datumsangaben"},
                                                             {"Stringbegrenzer"},
                                                             {"Kommentarzeichen"}}};
  return keys;
}

inline Settings settings_of(const std::vector<std::string_view>& allgemein_lines) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  Settings settings;
  for (std::size_t i = 0; i < settings.size(); ++i) settings[i].name = setting_keys()[i][0];
  for (const std::string_view line : allgemein_lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = lower(line.substr(0, equals));
    for (std::size_t i = 0; i < settings.size(); ++i) {
      for (const auto& name : setting_keys()[i]) {
        if (settings[i].value || key != lower(name)) continue;
        settings[i] = {name, std::string(line.substr(equals + 1))};
      }
    }
  }
  return settings;
}

// Whether setting `i` with `value`, which only one of two files states, acts
// on one of `lines`.
inline bool acts_on(std::size_t i, std::string_view value,
                    const std::vector<std::string_view>& lines) {
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
    switch (i) {
      case 3: return line.find_first_of(std::string(value) + "\"'") != std::string_view::npos;
      case 4: return (!value.empty() && line.starts_with(value)) || line.starts_with('*');
      default: return !line.empty() && line.front() != '*';
    }
  });
}

// The first setting under which a file with `file` settings and these
// "Bewegungsdaten" lines is read otherwise in a merged file with `holding`.
inline std::optional<std::size_t> differing(const Settings& holding, const Settings& file,
                                            const std::vector<std::string_view>& record_lines) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (holding[i].value == file[i].value) continue;
    if (holding[i].value && file[i].value) return i;
    if (acts_on(i, holding[i].value ? *holding[i].value : *file[i].value, record_lines)) return i;
  }
  return std::nullopt;
}

struct FileOfGroup {
  Settings settings;
  std::size_t entries = 0;                     // the lines of its "Bewegungsdaten"
  std::vector<std::string_view> record_lines;  // those lines
};

// The settings that hold for a group of these files; `files` is not empty.
// A file that lacks a setting never outweighs the files that state it.
inline Settings holding(const std::vector<FileOfGroup>& files) {
  // Greater is better: entries read, settings stated, then the least values
  // and names.
  struct Rank {
    std::size_t entries;
    std::size_t stated;
    const Settings* settings;
    bool operator<(const Rank& other) const {
      if (std::tie(entries, stated) != std::tie(other.entries, other.stated)) {
        return std::tie(entries, stated) < std::tie(other.entries, other.stated);
      }
      for (std::size_t i = 0; i < settings->size(); ++i) {
        const auto& mine = (*settings)[i].value;
        const auto& theirs = (*other.settings)[i].value;
        if (mine != theirs) return theirs < mine;
      }
      for (std::size_t i = 0; i < settings->size(); ++i) {
        const auto& mine = (*settings)[i].name;
        const auto& theirs = (*other.settings)[i].name;
        if (mine != theirs) return theirs < mine;
      }
      return false;
    }
  };
  // Settings that are another file's with some of its settings left out
  // never hold.
  const auto narrower = [&](const Settings& candidate) {
    return std::any_of(files.begin(), files.end(), [&](const FileOfGroup& other) {
      bool more = false;
      for (std::size_t i = 0; i < candidate.size(); ++i) {
        if (!candidate[i].value) {
          more = more || other.settings[i].value.has_value();
        } else if (other.settings[i].value != candidate[i].value) {
          return false;
        }
      }
      return more;
    });
  };
  std::optional<Rank> best;
  for (const auto& candidate : files) {
    if (narrower(candidate.settings)) continue;
    Rank rank{0,
              static_cast<std::size_t>(
                  std::count_if(candidate.settings.begin(), candidate.settings.end(),
                                [](const Setting& setting) { return setting.value.has_value(); })),
              &candidate.settings};
    for (const auto& file : files) {
      if (!differing(candidate.settings, file.settings, file.record_lines)) {
        rank.entries += file.entries;
      }
    }
    if (!best || *best < rank) best = rank;
  }
  return *best->settings;
}

}  // namespace test_support::lodas_model
