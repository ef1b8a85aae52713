// The reading pass reads many files at once. Whatever time each read takes,
// and whichever read fails, the log and the output files are those of
// reading the files one after the other, in walk order.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/formats/datev_lodas.h"
#include "common/pipeline/read_ahead.h"
#include "common/pipeline/walk_dir.h"
#include "common/system/paths.h"
#include "support/lodas_layouts.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"
#include "support/slow_disk.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using test_support::LogCapture;
using test_support::LoggedMessage;
using test_support::MemoryDisk;
using test_support::SlowDisk;

// Exports for a few clients and months in nested folders, so that groups
// gather files from several folders; with title lines, LF and CR LF, a line
// beyond ASCII, and files that are skipped: no period in the name, not UTF-8.
void write_exports(MemoryDisk& disk) {
  const char* const folders[] = {"", "Berlin/", "Berlin/2023-KW45/", "Hamburg/Lauf_1/"};
  for (int i = 0; i < 48; ++i) {
    const std::string client = std::to_string(48270 + i % 5);
    const std::string month = i % 3 == 0 ? "11" : "12";
    std::string body = i % 4 == 0 ? "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n" : "";
    for (int line = 0; line <= i % 6; ++line) {
      body += std::to_string(4700 + i) + ";U;0" + std::to_string(1 + line) + ".11.2023;;8,0" +
              (i % 2 ? "\r\n" : "\n");
    }
    if (i % 7 == 0) body += "4711;Überstd;;;1,5\r\nSumme: 3\r\n";
    disk.files[MemoryDisk::at(std::string(folders[i % 4]) + "Export" + std::to_string(i) + "_" +
                              client + "_" + month + "_2023.csv")] = body;
  }
  disk.files["/Berlin/notes.csv"] = "Hinweise\r\n";
  disk.files["/Hamburg/Export_048271_11_2023.csv"] =
      "4711;\xDC"
      "berstd;;;1,5\r\n";
}

// LODAS files of three consultant and client pairs; one describes record 1
// otherwise than its group and uses it, one has no consultant number.
void write_lodas_files(MemoryDisk& disk) {
  const char* const folders[] = {"", "Nord/", "Nord/Nachtraege/"};
  for (int i = 0; i < 24; ++i) {
    const std::string berater = std::to_string(29098 + i % 3);
    const std::string& layout = i == 13 ? test_support::STUNDEN_ANDERS : test_support::STUNDEN;
    std::string body = "[Allgemein]\r\nBeraterNr=" + berater + "\r\nMandantenNr=00043\r\n" +
                       "[Satzbeschreibung]\r\n* Stunden\r\n" + layout + "\r\n" +
                       test_support::BETRAG + "\r\n[Bewegungsdaten]\r\n";
    for (int record = 0; record <= i % 4; ++record) {
      body += std::to_string(1 + record % 2) + ";11/2023;" + std::to_string(4700 + i) + ";" +
              std::to_string(100 + record) + "\r\n";
    }
    disk.files[MemoryDisk::at(std::string(folders[i % 3]) + "Lohn_" + std::to_string(i) +
                              (i % 5 ? ".txt" : ".csv"))] = body;
  }
  disk.files["/Nord/Hinweise.txt"] = "Kein Berater\r\n";
}

// What a run leaves: its log and its output files, which it removes again so
// that the next run on the same files finds what this one found.
struct Run {
  std::vector<LoggedMessage> log;
  std::map<std::string, std::string> outputs;
};

template <typename Converter>
Run convert(MemoryDisk& files, test_support::TestDisk& disk) {
  Run run;
  {
    LogCapture log;
    Converter converter;
    EXPECT_TRUE(converter.read_files(disk.patient()));
    EXPECT_TRUE(converter.write_files(disk.patient()));
    run.log = log.messages();
  }
  for (auto file = files.files.begin(); file != files.files.end();) {
    const std::string name = system::path_to_utf8(file->first.filename());
    if (file->first.parent_path() != MemoryDisk::at("") ||
        name.find(pipeline::OUTPUT_MARK) == std::string::npos) {
      ++file;
      continue;
    }
    run.outputs[name] = file->second;
    file = files.files.erase(file);
  }
  return run;
}

template <typename Converter>
std::vector<pipeline::WalkItem> walk_order(MemoryDisk& files) {
  auto walk = pipeline::walk_dir(Converter::FILE_EXTENSIONS, files.patient());
  std::vector<pipeline::WalkItem> candidates;
  while (auto candidate = walk->next()) candidates.push_back(std::move(*candidate));
  return candidates;
}

std::vector<std::string> reading_lines(const std::vector<pipeline::WalkItem>& candidates) {
  std::vector<std::string> lines;
  for (const auto& candidate : candidates) lines.push_back("Reading file " + candidate.name);
  return lines;
}

std::vector<std::string> reading_lines(const std::vector<LoggedMessage>& log) {
  std::vector<std::string> lines;
  for (const auto& message : log) {
    if (message.text.starts_with("Reading file ")) lines.push_back(message.text);
  }
  return lines;
}

struct SlowReads {
  unsigned seed;
  microseconds longest_wait;
  bool middle_file_fails;
};

const SlowReads SLOW_READS[] = {
    {1, microseconds(500), false}, {2, milliseconds(5), false}, {3, milliseconds(20), false},
    {4, microseconds(0), true},    {5, milliseconds(5), true},
};

template <typename Converter>
void expect_same_as_one_after_the_other(void (*write_inputs)(MemoryDisk&)) {
  MemoryDisk files;
  write_inputs(files);
  const std::vector<pipeline::WalkItem> candidates = walk_order<Converter>(files);
  const pipeline::WalkItem& failing = candidates[candidates.size() / 2];
  const auto failure = system::IoError::from_errno(EACCES);
  for (const SlowReads& reads : SLOW_READS) {
    SCOPED_TRACE(testing::Message() << "seed " << reads.seed);
    SlowDisk slow(reads.seed, reads.longest_wait, files);
    SlowDisk at_once(0, microseconds(0), files);
    if (reads.middle_file_fails) {
      slow.fail_reading(failing.path, failure);
      at_once.fail_reading(failing.path, failure);
    }
    // Files read without waits finish nearly in walk order; the log of such
    // a run is the one of reading one file after the other.
    const Run expected = convert<Converter>(files, at_once);
    const Run run = convert<Converter>(files, slow);
    EXPECT_EQ(reading_lines(run.log), reading_lines(candidates));
    EXPECT_EQ(run.log, expected.log);
    EXPECT_EQ(run.outputs, expected.outputs);
    EXPECT_FALSE(run.outputs.empty());
    if (!reads.middle_file_fails) continue;
    // The failing file's warning stands right after its own "Reading file".
    const LoggedMessage reading{spdlog::level::info, "Reading file " + failing.name};
    const auto at = std::find(run.log.begin(), run.log.end(), reading);
    ASSERT_NE(at, run.log.end());
    ASSERT_NE(at + 1, run.log.end());
    EXPECT_EQ(*(at + 1),
              (LoggedMessage{spdlog::level::warn,
                             "    Error while reading file, skipping it: " + failure.debug()}));
  }
}

TEST(ReadingPass, AgendaLogsAndWritesAsOneFileAfterTheOtherWhateverEachReadTakes) {
  expect_same_as_one_after_the_other<Agenda>(write_exports);
}

TEST(ReadingPass, LodasLogsAndWritesAsOneFileAfterTheOtherWhateverEachReadTakes) {
  expect_same_as_one_after_the_other<DatevLodas>(write_lodas_files);
}

// Far more exports than are held ahead, so that every place of the read-ahead
// is used several times over and the files the pass is done with go back to
// the readers many times, quick reads and slow ones mixed, and every third
// export with data lines beyond ASCII between plain ones: every data line
// found is written once, in its group's file.
TEST(ReadingPass, EveryDataLineOfMoreExportsThanAreHeldAheadIsWrittenOnce) {
  MemoryDisk files;
  std::vector<std::string> found;
  const std::size_t exports = 3 * pipeline::ReadAheadLimits::MAX_FILES + 7;
  for (std::size_t i = 0; i < exports; ++i) {
    std::string body;
    for (std::size_t line = 0; line <= i % 4; ++line) {
      const bool beyond_ascii = i % 3 == 0 && line % 2 == 1;
      found.push_back(std::to_string(10000 + i) + (beyond_ascii ? ";Überstd;0" : ";U;0") +
                      std::to_string(1 + line) + ".11.2023;;8,0");
      body += found.back() + "\r\n";
    }
    files.files[fs::path("/KW" + std::to_string(i % 7)) /
                ("Export" + std::to_string(i) + "_" + std::to_string(48270 + i % 5) +
                 "_11_2023.csv")] = body;
  }
  SlowDisk slow(7, microseconds(500), files);
  const auto run = convert<Agenda>(files, slow);
  ASSERT_EQ(run.outputs.size(), 5U);
  std::vector<std::string> written;
  for (const auto& [name, bytes] : run.outputs) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      ASSERT_NE(end, std::string_view::npos) << name;
      written.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 2);
    }
  }
  std::sort(found.begin(), found.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, found);
}

}  // namespace
}  // namespace common::formats
