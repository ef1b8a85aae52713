// The tools killed (SIGKILL, or TerminateProcess on Windows, as by a crash or
// a power cut: no clean-up) at points of their writing pass: every import file
// is still the earlier one or the complete new one, and the next run removes
// the temporary files the killed one left, names each in its log, and writes
// every import file.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/process.h"
#include "support/e2e.h"
#include "support/file_identity.h"
#include "support/run_tool.h"
#include "support/stop_corpus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunningTool;
using test_support::STOP_PATIENCE;
using test_support::TempDir;
using test_support::temporary_files;
using test_support::write_file;

// A folder of many groups: per group an input file, and its import file as
// an earlier run left it and as this run writes it.
struct Corpus {
  std::map<std::string, std::string> inputs;
  std::map<std::string, std::string> import_of;  // an input's import file
  std::map<std::string, std::string> earlier;
  std::map<std::string, std::string> fresh;

  // One group: its input `bytes`, which this run writes to `import_file`
  // as they are, over what an earlier run wrote.
  void add(const std::string& input, const std::string& import_file, const std::string& bytes) {
    inputs[input] = bytes;
    import_of[input] = import_file;
    earlier[import_file] = "earlier run of " + input + "\r\n";
    fresh[import_file] = bytes;
  }

  void write_to(const TempDir& dir) const {
    for (const auto& [name, bytes] : inputs) write_file(dir / name, bytes);
    for (const auto& [name, bytes] : earlier) write_file(dir / name, bytes);
  }
};

// Agenda exports without a title line: the import file is their data lines.
Corpus agenda_corpus(int groups) {
  Corpus corpus;
  for (int group = 0; group < groups; ++group) {
    const std::string client = std::to_string(100000 + group);
    std::string lines;
    for (int employee = 1; employee <= 3; ++employee) {
      lines += client + std::to_string(employee) + ";U;01.11.2023;03.11.2023;24,0\r\n";
    }
    corpus.add("Export_" + client + "_11_2023.csv",
               "Fehlzeiten_Zusammenfassung_" + client + "_11_2023.csv", lines);
  }
  return corpus;
}

// LODAS files already in the merged form: a group of one is written as it is.
Corpus lodas_corpus(int groups) {
  Corpus corpus;
  for (int group = 0; group < groups; ++group) {
    const std::string client = std::to_string(10000 + group);
    const std::string file =
        "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=29098\r\nMandantenNr=" + client +
        "\r\nFeldtrennzeichen=;\r\n\r\n[Satzbeschreibung]\r\n"
        "10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;bs_wert_butab#bwd;\r\n"
        "[Bewegungsdaten]\r\n10;2001;1200;120,00;\r\n10;2002;1200;38,50;\r\n";
    corpus.add("Lohn_" + client + ".txt", "Zusammenfassung_29098_" + client + ".txt", file);
  }
  return corpus;
}

struct Tool {
  const char* name;
  fs::path binary;
  Corpus (*corpus)(int groups);
};

// The import files in `dir`, by name: what the tool names as its outputs,
// without the temporary files.
std::map<std::string, std::string> import_files(const fs::path& dir) {
  auto files = test_support::outputs(dir);
  std::erase_if(files, [](const auto& file) { return file.first.ends_with(".tmp"); });
  return files;
}

// The import file that the tool puts in place `n`-th (from 0): each input is
// a group of its own, and groups are written one after the other in the
// order the folder lists their inputs, which files added meanwhile do not
// change. Once it is replaced, so are all before it.
std::string put_in_place_nth(const fs::path& dir, const Corpus& corpus, int n) {
  int listed = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto input = corpus.import_of.find(entry.path().filename().string());
    if (input != corpus.import_of.end() && listed++ == n) return input->second;
  }
  return {};
}

// Stops the tool (RunningTool::freeze) at a moment when `reached` holds and one of its
// temporary files exists: it is then in the middle of writing. `reached`,
// once true, stays true.
::testing::AssertionResult freeze_while_writing(RunningTool& tool, const fs::path& dir,
                                                const std::function<bool()>& reached) {
  const auto deadline = std::chrono::steady_clock::now() + STOP_PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!tool.running()) return ::testing::AssertionFailure() << "ended before the point";
    // `reached` stays true once it holds: asked first, it spares the tool
    // being stopped for nothing.
    if (!temporary_files(dir).empty() && reached()) {
      tool.freeze();
      if (!temporary_files(dir).empty() && reached()) return ::testing::AssertionSuccess();
      tool.thaw();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionFailure() << "point not reached in " << STOP_PATIENCE.count() << " s";
}

std::string removed_line(const std::string& name) {
  return "    Removed temporary file " + name + ", left by an earlier run that was stopped";
}

// Where in the writing pass the tool is killed.
enum class Point { FirstFile, HalfWay };

class Killed : public ::testing::TestWithParam<std::tuple<Tool, Point>> {};

// Enough groups that the writing pass lasts while the test looks at it. Under
// Wine each file's sync and rename take longer, and so does each look: fewer
// groups keep the Windows test within seconds.
#ifdef _WIN32
constexpr int GROUPS = 300;
#else
constexpr int GROUPS = test_support::STOP_GROUPS;
#endif

TEST_P(Killed, LeavesEachImportFileWholeAndTheNextRunRemovesItsTemporaryFiles) {
  const auto& [tool, point] = GetParam();
  const Corpus corpus = tool.corpus(GROUPS);
  TempDir dir;
  corpus.write_to(dir);
  const fs::path half_way = dir / put_in_place_nth(dir.path(), corpus, GROUPS / 2 - 1);
  const auto earlier_half_way = test_support::file_identity(half_way);
  ASSERT_TRUE(earlier_half_way);
  RunningTool killed(tool.binary, dir.path());
  ASSERT_TRUE(freeze_while_writing(killed, dir.path(), [&] {
    return point == Point::FirstFile || test_support::file_identity(half_way) != earlier_half_way;
  }));
  killed.kill();
  ASSERT_EQ(killed.wait(STOP_PATIENCE).exit_status, test_support::KILLED_STATUS);

  const auto left = temporary_files(dir.path());
  ASSERT_FALSE(left.empty());
  const std::string killed_ending = "." + std::to_string(killed.pid()) + ".tmp";
  for (const auto& name : left) EXPECT_TRUE(name.ends_with(killed_ending)) << name;
  const auto after_kill = import_files(dir.path());
  ASSERT_EQ(after_kill.size(), corpus.earlier.size());
  int replaced_files = 0;
  for (const auto& [name, bytes] : after_kill) {
    if (bytes == corpus.fresh.at(name)) {
      ++replaced_files;
    } else {
      EXPECT_EQ(bytes, corpus.earlier.at(name)) << name << " is neither earlier nor new";
    }
  }
  EXPECT_LT(replaced_files, GROUPS);
  if (point == Point::HalfWay) {
    EXPECT_GE(replaced_files, GROUPS / 2);
  }

  // One that a running process may still be writing stays.
  const std::string live =
      corpus.earlier.begin()->first + "." + std::to_string(common::system::process_id()) + ".tmp";
  write_file(dir / live, "halb");

  const auto next = test_support::run_tool(tool.binary, dir.path());
  ASSERT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{live});
  EXPECT_EQ(import_files(dir.path()), corpus.fresh);
  // Each named once, before the first import file is written.
  const auto messages = test_support::log_messages(next.out);
  std::set<std::string> expected;
  for (const auto& name : left) expected.insert(removed_line(name));
  const auto banner = std::find(messages.begin(), messages.end(), "#### Writing files:");
  ASSERT_GT(messages.end() - banner, static_cast<long>(left.size()));
  const std::vector<std::string> after_banner(banner + 1, banner + 1 + left.size());
  EXPECT_EQ(std::set<std::string>(after_banner.begin(), after_banner.end()), expected);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& message) {
                            return message.starts_with("    Removed temporary file ");
                          }),
            static_cast<long>(left.size()));
}

const Tool AGENDA_TOOL{"Agenda", test_support::AGENDA, agenda_corpus};
const Tool LODAS_TOOL{"Lodas", test_support::LODAS, lodas_corpus};

INSTANTIATE_TEST_SUITE_P(Tools, Killed,
                         ::testing::Combine(::testing::Values(AGENDA_TOOL, LODAS_TOOL),
                                            ::testing::Values(Point::FirstFile, Point::HalfWay)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Point::FirstFile ? "AtTheFirstFile"
                                                                               : "HalfWay");
                         });

}  // namespace
