// A folder of several Agenda exports: the input builds a small tree of
// exports of two clients and two months on a disk in memory (files in
// folders, lines of known kinds, byte-order marks, line endings, copies of
// earlier files, a file that is not UTF-8) and the order the disk lists
// each folder in; the reading pass walks and reads it, the writing pass
// writes onto it. A model of its own, from the kind each line was built as,
// says per group what is found, skipped and written. Checked:
// - the "Found" lines, copies skipped and "already read" warnings, file by
//   file in walk order, with the names and counts of the model;
// - per group, the import file holds the title line of the group's first
//   export and every data line of the files taken, in walk order, each once;
//   its "Wrote" count is the sum of its files' "Found" counts;
// - no other file is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/formats/agenda.h"
#include "fuzz_support.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_FILES = 12;
constexpr std::size_t MAX_LINES = 8;

const std::vector<std::string> FOLDERS = {"", "a", "b", "a/c"};
const std::vector<std::string> PREFIXES = {"Export", "Alt", "Export2"};
const std::vector<std::string> CLIENTS = {"048274", "121884"};
const std::vector<std::string> MONTHS = {"11", "12"};

enum class Kind { Data, Title, EntryLike, Other };
struct Line {
  std::string text;
  Kind kind;
};

// Lines of each kind; data lines differ in their personnel number and hours.
Line line_from(FuzzedDataProvider& input) {
  const auto pick = input.ConsumeIntegral<std::uint8_t>();
  switch (pick % 8) {
    case 0:
    case 1:
    case 2:
      return {std::to_string(4711 + pick / 64) + ";U;06.11.2023;10.11.2023;" +
                  std::to_string(pick / 8 % 8) + ",0",
              Kind::Data};
    case 3: return {"121884;K;;;8,0", Kind::Data};
    case 4: return {"Personalnummer;Fehlzeit;Von;Bis;Stunden", Kind::Title};
    case 5: return {"Summe;Urlaub;gesamt;Stunden;" + std::to_string(pick / 8), Kind::Title};
    case 6: return {"4711;U;;;-8,0", Kind::EntryLike};
    default: return {pick < 128 ? "" : "Stand: 30.11.2023", Kind::Other};
  }
}

struct Export {
  fs::path path;
  std::string group;  // client and month, as in the names
  std::string bytes;
  bool utf8 = true;
  std::vector<std::string> data;
  std::optional<std::string> title;
  bool entry_like = false;
};

Export export_from(FuzzedDataProvider& input, const std::vector<Export>& earlier) {
  Export file;
  const std::string folder = FOLDERS[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const std::string prefix = PREFIXES[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
  file.group = CLIENTS[input.ConsumeIntegralInRange<std::size_t>(0, 1)] + "_" +
               MONTHS[input.ConsumeIntegralInRange<std::size_t>(0, 1)];
  file.path = fs::path("/") / folder / (prefix + "_" + file.group + "_2023.csv");
  // A copy of an earlier file's bytes, in another place.
  if (!earlier.empty() && input.ConsumeIntegral<std::uint8_t>() < 64) {
    const Export& original =
        earlier[input.ConsumeIntegralInRange<std::size_t>(0, earlier.size() - 1)];
    Export copy = original;
    copy.path = file.path;
    copy.group = file.group;
    return copy;
  }
  const bool crlf = input.ConsumeBool();
  if (input.ConsumeBool()) file.bytes = "\xEF\xBB\xBF";
  const std::size_t lines = input.ConsumeIntegralInRange<std::size_t>(0, MAX_LINES);
  for (std::size_t i = 0; i < lines; ++i) {
    const Line line = line_from(input);
    file.bytes += line.text;
    if (i + 1 < lines || input.ConsumeBool()) file.bytes += crlf ? "\r\n" : "\n";
    if (line.kind == Kind::Data) file.data.push_back(line.text);
    if (line.kind == Kind::Title) file.title = line.text;
    if (line.kind == Kind::EntryLike) file.entry_like = true;
  }
  if (input.ConsumeIntegral<std::uint8_t>() < 16) {
    file.bytes += "4711;U;;;8,0\xFF\r\n";
    file.utf8 = false;
  }
  return file;
}

// Whether `a` comes before `b` in the walk: depth first, each folder's
// entries by name, or in the reverse order.
bool walks_before(const fs::path& a, const fs::path& b, bool reverse) {
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j) {
    if (*i != *j) return reverse ? *j < *i : *i < *j;
  }
  return false;
}

// How the log names a file: by its path below the start folder, the root.
std::string name_of(const fs::path& path) { return path.relative_path().string(); }

struct Group {
  bool made = false;
  std::optional<std::string> title;
  std::vector<std::string> lines;
  std::map<std::string, std::size_t> first_file;   // each line's first file, by number in the group
  std::map<std::string, std::string> bytes_first;  // each file's bytes and the first file with them
  std::vector<std::string> files;                  // the names of the files taken with data lines
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  test_support::MemoryDisk disk;
  disk.reverse_listings = input.ConsumeBool();
  std::vector<Export> exports;
  while (exports.size() < MAX_FILES && input.remaining_bytes() > 0) {
    Export file = export_from(input, exports);
    if (disk.files.contains(file.path)) continue;
    disk.files.emplace(file.path, file.bytes);
    exports.push_back(std::move(file));
  }
  std::sort(exports.begin(), exports.end(), [&](const Export& a, const Export& b) {
    return walks_before(a.path, b.path, disk.reverse_listings);
  });

  // The model: which lines each group takes, and what the log says of each file.
  std::map<std::string, Group> groups;
  std::vector<std::string> expected;
  for (const Export& file : exports) {
    if (!file.utf8) continue;
    Group& group = groups[file.group];
    if (!file.data.empty() && group.made) {
      if (const auto earlier = group.bytes_first.find(file.bytes);
          earlier != group.bytes_first.end()) {
        expected.push_back(
            fmt::format("    Error while reading file {}, skipping it: same content as {}",
                        name_of(file.path), earlier->second));
        continue;
      }
    }
    if (!file.data.empty() || file.title || file.entry_like) {
      expected.push_back(fmt::format("    Found {} entries", file.data.size()));
    }
    if (file.data.empty() && !file.title) continue;
    if (!group.made) group.title = file.title;
    group.made = true;
    if (file.data.empty()) continue;
    const std::size_t number = group.files.size();
    std::set<std::size_t> from;
    std::size_t repeats = 0;
    for (const auto& line : file.data) {
      const auto [first, inserted] = group.first_file.try_emplace(line, number);
      if (!inserted && first->second != number) {
        ++repeats;
        from.insert(first->second);
      }
    }
    group.files.push_back(name_of(file.path));
    group.bytes_first.try_emplace(file.bytes, name_of(file.path));
    group.lines.insert(group.lines.end(), file.data.begin(), file.data.end());
    if (repeats == 0) continue;
    const std::string& first = group.files[*from.begin()];
    if (from.size() == 1) {
      expected.push_back(fmt::format("    {} entries of {} were already read from {}", repeats,
                                     name_of(file.path), first));
    } else {
      expected.push_back(
          fmt::format("    {} entries of {} were already read from {} and {} other files", repeats,
                      name_of(file.path), first, from.size() - 1));
    }
  }

  test_support::LogCapture log;
  common::formats::Agenda agenda;
  fuzz::check(agenda.read_files(disk.patient()).has_value(), "the reading pass failed");
  fuzz::check(agenda.write_files(disk.patient()).has_value(), "the writing pass failed");

  std::vector<std::string> logged;
  std::vector<std::size_t> wrote;
  for (const auto& text : log.texts()) {
    if (text.starts_with("    Found ") ||
        text.find("skipping it: same content as") != std::string::npos ||
        text.find(" were already read from ") != std::string::npos) {
      logged.push_back(text);
    }
    if (text.starts_with("    Wrote ")) wrote.push_back(std::stoul(text.substr(10)));
  }
  if (logged != expected) {
    std::string both = "the log is not the model's:\n";
    for (const auto& line : logged) both += "  logged   " + line + "\n";
    for (const auto& line : expected) both += "  expected " + line + "\n";
    fuzz::fail(both);
  }

  std::size_t outputs = 0;
  std::vector<std::size_t> wrote_expected;
  for (const auto& [key, group] : groups) {
    if (!group.made) continue;
    ++outputs;
    // The writing pass names its files relative to the working folder, the root.
    const fs::path output = "/Fehlzeiten_Zusammenfassung_" + key + "_2023.csv";
    const auto written = disk.files.find(output);
    if (written == disk.files.end()) {
      std::string there = "a group's import file is missing: " + output.string() + "; there are";
      for (const auto& [path, bytes] : disk.files) there += " " + path.string();
      fuzz::fail(there);
    }
    std::string bytes;
    if (group.title) bytes += *group.title + "\r\n";
    for (const auto& line : group.lines) bytes += line + "\r\n";
    fuzz::check(written->second == bytes,
                "the import file does not hold the group's title and lines: " + output.string());
    wrote_expected.push_back(group.lines.size());
  }
  fuzz::check(disk.files.size() == exports.size() + outputs, "a file was written for no group");
  // Groups are written in the order of their first file, the model's by key.
  std::sort(wrote.begin(), wrote.end());
  std::sort(wrote_expected.begin(), wrote_expected.end());
  fuzz::check(wrote == wrote_expected, "a \"Wrote\" count is not the group's lines");
  return 0;
}
