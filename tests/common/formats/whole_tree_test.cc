// Whole trees of exports, as payroll offices keep them, each read in several
// listing orders and checked against a small model of what must come out:
// per group the records written, the copies skipped, the records named as
// read before. The model knows each line's kind from how it was made, not
// from the product's classifier. A failing seed prints its tree.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"
#include "support/reordering_disk.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::MemoryDisk;
using test_support::ReorderingDisk;

struct TreeFile {
  std::string path;   // below the start folder, '/' between folders
  std::string group;  // "client_MM_YYYY", or empty where the name has none
  std::string bytes;
  std::vector<std::string> data_lines;  // in file order
  bool utf8 = true;
};

// A random tree: exports of a few clients and months in nested folders, exact
// copies, exports that overlap others, lines repeated within and across
// files, lines of nearly the right shape, title lines, sums, blank lines,
// files that are not UTF-8 and files without a period in their name.
std::vector<TreeFile> random_tree(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> folders = {
      "",           "Berlin/",          "Berlin/2023-KW45/", "Hamburg/", "Hamburg/Lauf_2/",
      "Sicherung/", "Sicherung/Berlin/"};
  const std::vector<std::string> groups = {"048274_11_2023", "048274_12_2023", "510042_11_2023"};
  // A pool of data lines, so that files share some; each surely of data shape.
  std::vector<std::string> pool;
  for (int i = 0; i < 24; ++i) {
    pool.push_back(fmt::format("{};{};{:02}.11.2023;{:02}.11.2023;{},0", 4700 + pick(40),
                               pick(2) ? "U" : "Überstd", 1 + pick(28), 1 + pick(28), 1 + pick(9)));
  }
  std::vector<TreeFile> files;
  const std::size_t count = 6 + pick(10);
  for (std::size_t i = 0; i < count; ++i) {
    TreeFile file;
    const std::string folder = folders[pick(folders.size())];
    const std::size_t kind = pick(10);
    if (kind == 0 && !files.empty()) {  // an exact copy of a file before, elsewhere
      file = files[pick(files.size())];
      const std::string name = file.path.substr(file.path.rfind('/') + 1);
      file.path = folder + "copy" + std::to_string(i) + "/" + name;
      files.push_back(file);
      continue;
    }
    file.group = kind == 1 ? "" : groups[pick(groups.size())];
    file.path = folder + "Lauf" + std::to_string(i) + "/" +
                (file.group.empty() ? "Mitarbeiter.csv" : "Export_" + file.group + ".csv");
    const char* const end = pick(3) == 0 ? "\n" : "\r\n";
    if (pick(3) == 0) file.bytes += std::string("Personalnummer;Fehlzeit;Von;Bis;Stunden") + end;
    const std::size_t lines = pick(8);
    for (std::size_t line = 0; line < lines; ++line) {
      switch (pick(6)) {
        case 0: file.bytes += fmt::format("{};U;06/11/2023;;8,0{}", 4700 + pick(40), end); break;
        case 1: file.bytes += std::string("Summe: 3") + end; break;
        case 2: file.bytes += end; break;
        default: {
          const std::string& data = pool[pick(pool.size())];
          file.bytes += data + end;
          file.data_lines.push_back(data);
        }
      }
    }
    if (kind == 2) {  // Windows-1252, not UTF-8: the file is skipped
      file.bytes +=
          "4711;\xDC"
          "berstd;;;1,5\r\n";
      file.utf8 = false;
    }
    files.push_back(file);
  }
  return files;
}

std::string shown(const TreeFile& file) {
  std::string text = file.path + (file.utf8 ? "" : " (not UTF-8)") + ":\n";
  return text + file.bytes + "\n";
}

// The data lines of an import file's bytes, sorted.
std::vector<std::string> written_lines(const std::string& bytes, bool& has_title) {
  std::vector<std::string> lines;
  has_title = bytes.starts_with("Personalnummer;");
  std::size_t at = has_title ? bytes.find("\r\n") + 2 : 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The candidates below `start` in the order the walk takes them: depth
// first, each folder's entries as `disk` lists them, a folder's before the
// next entry of its parent; files ending in ".csv" but earlier outputs.
// Paths below `start`, with '/'.
void walk(ReorderingDisk& disk, const fs::path& start, const fs::path& folder,
          std::vector<std::string>& out) {
  auto listing = disk.list_folder(folder);
  ASSERT_TRUE(listing);
  while (auto entry = (*listing)->next()) {
    if (!*entry) break;
    const fs::path& path = (*entry)->path;
    if ((*entry)->type == system::EntryType::Folder) {
      walk(disk, start, path, out);
    } else if (path.extension() == ".csv" &&
               !path.filename().string().contains("Zusammenfassung")) {
      out.push_back(path.lexically_relative(start).generic_string());
    }
  }
}
std::vector<std::string> walk_order(ReorderingDisk& disk, const fs::path& start) {
  std::vector<std::string> out;
  walk(disk, start, start, out);
  return out;
}

TEST(WholeTree, EveryOrderWritesTheModelsRecordsAndNamesExactlyTheCopiesAndRepeats) {
  const std::vector<ReorderingDisk::Order> orders = {
      ReorderingDisk::Order::ByName, ReorderingDisk::Order::AgainstName,
      ReorderingDisk::Order::Shuffled, ReorderingDisk::Order::Shuffled};
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const std::vector<TreeFile> tree = random_tree(seed);
    std::string printed;
    for (const auto& file : tree) printed += shown(file);
    SCOPED_TRACE(fmt::format("seed {}, tree:\n{}", seed, printed));

    // The model: per group, each distinct content once, all its data lines.
    std::map<std::string, std::vector<std::string>> expected;
    std::map<std::string, std::set<std::string>> contents;
    for (const auto& file : tree) {
      if (file.group.empty() || !file.utf8 || file.data_lines.empty()) continue;
      if (!contents[file.group].insert(file.bytes).second) continue;
      auto& lines = expected[file.group];
      lines.insert(lines.end(), file.data_lines.begin(), file.data_lines.end());
    }
    for (auto& [group, lines] : expected) std::sort(lines.begin(), lines.end());

    for (std::size_t o = 0; o < orders.size(); ++o) {
      SCOPED_TRACE(fmt::format("order {}", o));
      MemoryDisk files;
      for (const auto& file : tree) files.files[MemoryDisk::at(file.path)] = file.bytes;
      ReorderingDisk disk(orders[o], seed * 7 + o, files);
      // The order the walk will read the files in (before the run writes
      // its own files into the start folder).
      const std::vector<std::string> read_order = walk_order(disk, "/");
      LogCapture log;
      Agenda agenda;
      ASSERT_TRUE(agenda.read_files(disk.patient()));
      ASSERT_TRUE(agenda.write_files(disk.patient()));

      // Per group, the records the model says, whatever the order.
      for (const auto& [group, lines] : expected) {
        bool has_title = false;
        const auto written = files.files.find("/Fehlzeiten_Zusammenfassung_" + group + ".csv");
        ASSERT_NE(written, files.files.end()) << group;
        EXPECT_EQ(written_lines(written->second, has_title), lines) << group;
      }
      // Copies named exactly, and records named as read before exactly
      // those whose bytes their group had from another file read before.
      std::map<std::string, std::size_t> copies_named;
      std::map<std::string, std::size_t> repeats_named;
      for (std::string text : log.texts()) {
        std::replace(text.begin(), text.end(), '\\', '/');
        const std::string copy_prefix = "    Error while reading file ";
        if (const auto at = text.find(", skipping it: same content as ");
            text.starts_with(copy_prefix) && at != std::string::npos) {
          ++copies_named[text.substr(copy_prefix.size(), at - copy_prefix.size())];
        }
        if (const auto of = text.find(" entries of "), from = text.find(" were already read from ");
            of != std::string::npos && from != std::string::npos) {
          repeats_named[text.substr(of + 12, from - of - 12)] += std::stoul(text.substr(4, of - 4));
        }
      }
      std::map<std::string, std::size_t> copies_expected;
      std::map<std::string, std::size_t> repeats_expected;
      std::map<std::string, std::set<std::string>> seen;  // per group, contents read
      std::map<std::string, std::map<std::string, std::string>> first_of;  // group, line: path
      for (const std::string& path : read_order) {
        const auto file = std::find_if(tree.begin(), tree.end(),
                                       [&](const TreeFile& f) { return f.path == path; });
        ASSERT_NE(file, tree.end()) << path;
        if (file->group.empty() || !file->utf8 || file->data_lines.empty()) continue;
        if (!seen[file->group].insert(file->bytes).second) {
          ++copies_expected[path];
          continue;
        }
        for (const auto& line : file->data_lines) {
          const auto [first, inserted] = first_of[file->group].try_emplace(line, path);
          if (!inserted && first->second != path) ++repeats_expected[path];
        }
      }
      EXPECT_EQ(copies_named, copies_expected);
      EXPECT_EQ(repeats_named, repeats_expected);
    }
  }
}

}  // namespace
}  // namespace common::formats
