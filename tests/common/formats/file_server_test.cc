// A file server that stumbles: every call of both passes waits out a
// failure that passes, so the log and the import files are those of a run
// without it; what stays lost is named in the log, where its files would
// have been read, and nothing is lost without a word. The faults are the
// codes of the system at hand (support/io_errors.h), so these run on every
// system.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/system/io_error.h"
#include "common/system/paths.h"
#include "support/faulty_disk.h"
#include "support/io_errors.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using system::IoError;
using test_support::failure_of_kind;
using test_support::FaultyDisk;
using test_support::LogCapture;
using test_support::ScopedWorkingDir;
using test_support::TempDir;
using test_support::write_file;
using Call = FaultyDisk::Call;

constexpr std::size_t ALWAYS = FaultyDisk::ALWAYS;

// Exports in the start folder and in folders below it; Berlin holds files
// only, so that a listing that fails after its first entry loses the others.
void write_exports(const TempDir& dir) {
  write_file(dir / "Export_048274_11_2023.csv", "4711;U;01.11.2023;;8,0\r\n");
  write_file(dir / "Berlin/Export_048275_11_2023.csv", "4712;U;02.11.2023;;8,0\r\n");
  write_file(dir / "Berlin/Export_048276_12_2023.csv", "4713;K;03.12.2023;;8,0\r\n");
  write_file(dir / "Berlin/Export_048277_11_2023.csv", "4714;U;04.11.2023;;4,0\r\n");
  write_file(dir / "Hamburg/Lauf_1/Export_048278_11_2023.csv",
             "Personalnummer;Fehlzeit\r\n4715;U;05.11.2023;;8,0\r\n");
  write_file(dir / "Export_048279_12_2023.csv", "4716;U;06.12.2023;;8,0\r\n");
  // An import file of an earlier run, which the writing pass replaces.
  write_file(dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", "earlier\r\n");
}

struct Outcome {
  bool read = false;
  bool written = false;
  std::vector<std::string> log;
  std::map<std::string, std::string> outputs;
};

// Runs both passes in a fresh copy of the exports.
Outcome convert(FaultyDisk& disk) {
  TempDir dir;
  ScopedWorkingDir cwd(dir.path());
  write_exports(dir);
  Outcome run;
  {
    LogCapture log;
    Agenda agenda;
    run.read = agenda.read_files(disk.patient()).has_value();
    if (run.read) run.written = agenda.write_files(disk.patient()).has_value();
    run.log = log.texts();
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = system::path_to_utf8(entry.path().filename());
    if (name.starts_with("Fehlzeiten_")) run.outputs[name] = test_support::read_file(entry.path());
  }
  return run;
}

using test_support::hiccup;
using test_support::Hiccup;
// A lasting refusal, as the system at hand tells it.
IoError refused(int errno_value) { return IoError::from_errno(errno_value); }

// The Berlin files' blocks of `log` (a "Reading file" line and what follows
// up to the next one) replaced by `warning` at the first of them, from the
// `kept`-th Berlin file on.
std::vector<std::string> lose_berlin(const std::vector<std::string>& log, std::size_t kept,
                                     const std::string& warning) {
  std::vector<std::string> result;
  std::size_t berlin = 0;
  bool losing = false;
  for (const auto& line : log) {
    if (line.starts_with("Reading file ")) {
      const bool is_berlin = line.find("_04827") != std::string::npos &&
                             (line.ends_with("5_11_2023.csv") || line.ends_with("6_12_2023.csv") ||
                              line.ends_with("7_11_2023.csv"));
      losing = is_berlin && berlin++ >= kept;
      if (losing && berlin == kept + 1) result.push_back(warning);
    } else if (line.starts_with("Reading files finished")) {
      losing = false;
    }
    if (!losing) result.push_back(line);
  }
  return result;
}

// The reading part of a log, up to its "Reading files finished" line.
std::vector<std::string> reading_part(const std::vector<std::string>& log) {
  auto end = std::find_if(log.begin(), log.end(), [](const auto& line) {
    return line.starts_with("Reading files finished");
  });
  return {log.begin(), end};
}

TEST(FileServer, AHiccupOfAnyCallLeavesTheLogAndTheImportFilesAsWithoutIt) {
  FaultyDisk clean_disk;
  const Outcome clean = convert(clean_disk);
  ASSERT_TRUE(clean.read && clean.written);
  ASSERT_EQ(clean.outputs.size(), 6u);
  struct Case {
    Call call;
    std::string name;
    IoError error;
    std::size_t times = 0;
    std::size_t after = 0;
    bool hide_types = false;
    // Fails for this long of the patience's waits instead of `times` times.
    std::chrono::milliseconds gone_for{0};
  };
  const IoError short_read = failure_of_kind(system::ErrorKind::UnexpectedEof);
  const IoError held = test_support::held_file();
  const Case cases[] = {
      {Call::ListFolder, "Berlin", hiccup(), 1},
      // A server gone for the 10 s the patience promises is waited out.
      {.call = Call::ListFolder,
       .name = "Berlin",
       .error = hiccup(Hiccup::TimedOut),
       .gone_for = std::chrono::seconds(10)},
      {Call::ListFolder, "Lauf_1", hiccup(Hiccup::Reset), 2},
      {Call::NextEntry, "Berlin", hiccup(), 1, 0},
      // Half-way: listed again, and on after the entries handed on.
      {Call::NextEntry, "Berlin", hiccup(), 1, 1},
      {Call::NextEntry, "Berlin", hiccup(Hiccup::HostDown), 3, 2},
      {Call::EntryType, "Export_048276_12_2023.csv", hiccup(Hiccup::Stale), 2, 0, true},
      {Call::EntryType, "Berlin", hiccup(), 1, 0, true},
      {Call::Read, "Export_048276_12_2023.csv", hiccup(), 1},
      {.call = Call::Read,
       .name = "Export_048276_12_2023.csv",
       .error = hiccup(Hiccup::TimedOut),
       .gone_for = std::chrono::seconds(10)},
      {Call::Read, "Export_048278_11_2023.csv", short_read, 2},
      {Call::Permissions, "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", hiccup(), 1},
      {Call::SetPermissions, "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", hiccup(), 2},
      {Call::CheckWritable, "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", hiccup(), 1},
      {Call::Exists, "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", hiccup(Hiccup::TimedOut), 2},
      {Call::Create, "Fehlzeiten_Zusammenfassung_048276_12_2023.csv", hiccup(), 1},
      {Call::Write, "Fehlzeiten_Zusammenfassung_048276_12_2023.csv", hiccup(Hiccup::NotConnected),
       2},
      {Call::Sync, "Fehlzeiten_Zusammenfassung_048276_12_2023.csv", hiccup(), 1},
      {Call::Close, "Fehlzeiten_Zusammenfassung_048276_12_2023.csv", hiccup(), 1},
      {Call::Rename, "Fehlzeiten_Zusammenfassung_048276_12_2023.csv", hiccup(Hiccup::NetworkReset),
       3},
      {Call::SyncFolder, ".", hiccup(), 1},
      // Another program holds a file for a moment, as a virus scanner does.
      {Call::Read, "Export_048276_12_2023.csv", held, 4},
      {Call::CheckWritable, "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", held, 2},
      {Call::Create, "Fehlzeiten_Zusammenfassung_048276_12_2023.csv", held, 1},
      {Call::Rename, "Fehlzeiten_Zusammenfassung_048274_11_2023.csv", held, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.call) << " " << c.name << " " << c.error.debug() << " x"
                 << c.times << " after " << c.after << " for " << c.gone_for.count() << " ms");
    FaultyDisk disk;
    disk.hide_types = c.hide_types;
    if (c.gone_for > std::chrono::milliseconds(0)) {
      disk.fail_for(c.call, c.name, c.error, c.gone_for);
    } else {
      disk.fail(c.call, c.name, c.error, c.times, c.after);
    }
    const Outcome run = convert(disk);
    EXPECT_TRUE(run.read && run.written);
    EXPECT_EQ(run.log, clean.log);
    EXPECT_EQ(run.outputs, clean.outputs);
    EXPECT_GT(disk.quick_patience().waits(), 0u) << "the fault did not happen";
    EXPECT_GE(disk.quick_patience().waited(), c.gone_for);
  }
}

TEST(FileServer, AStartFolderThatStumblesIsListedAsWithoutIt) {
  FaultyDisk clean_disk;
  const Outcome clean = convert(clean_disk);
  for (const std::size_t after : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
    SCOPED_TRACE(after);
    FaultyDisk disk;
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    write_exports(dir);
    const std::string start = system::path_to_utf8(fs::current_path().filename());
    if (after == 0) disk.fail(Call::ListFolder, start, hiccup(), 2);
    disk.fail(Call::NextEntry, start, hiccup(), 1, after);
    LogCapture log;
    Agenda agenda;
    ASSERT_TRUE(agenda.read_files(disk.patient()));
    ASSERT_TRUE(agenda.write_files(disk.patient()));
    EXPECT_EQ(log.texts(), clean.log);
    EXPECT_GT(disk.quick_patience().waits(), 0u);
  }
}

TEST(FileServer, WhatStaysLostIsNamedWhereItsFilesWouldHaveBeenRead) {
  FaultyDisk clean_disk;
  const Outcome clean = convert(clean_disk);
  const auto clean_reading = reading_part(clean.log);
  const std::string berlin_lost =
      "    Error while reading folder Berlin, skipping it: " + hiccup().debug();
  struct Case {
    std::string name;
    Call call;
    std::string entry;
    IoError error;
    std::size_t after;
    bool hide_types;
    std::vector<std::string> reading;  // the log up to "Reading files finished"
  };
  const Case cases[] = {
      {"a folder that cannot be opened", Call::ListFolder, "Berlin", hiccup(), 0, false,
       lose_berlin(clean_reading, 0, berlin_lost)},
      {"a folder whose listing fails half-way", Call::NextEntry, "Berlin", hiccup(Hiccup::TimedOut),
       1, false,
       lose_berlin(clean_reading, 1,
                   "    Error while reading folder Berlin, skipping it: " +
                       hiccup(Hiccup::TimedOut).debug())},
      // An office keeps a folder from the tool on purpose; a folder removed
      // meanwhile held nothing.
      {"a folder that may not be listed", Call::ListFolder, "Berlin", refused(EACCES), 0, false,
       lose_berlin(clean_reading, 0, "")},
      {"a folder that is gone", Call::ListFolder, "Berlin", refused(ENOENT), 0, false,
       lose_berlin(clean_reading, 0, "")},
      {"an entry whose status cannot be read, even one gone meanwhile", Call::EntryType, "Berlin",
       refused(ENOENT), 0, true,
       lose_berlin(
           clean_reading, 0,
           "    Error while reading entry Berlin, skipping it: " + refused(ENOENT).debug())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyDisk disk;
    disk.hide_types = c.hide_types;
    disk.fail(c.call, c.entry, c.error, ALWAYS, c.after);
    const Outcome run = convert(disk);
    EXPECT_TRUE(run.read && run.written);
    auto expected = c.reading;
    std::erase(expected, "");
    EXPECT_EQ(reading_part(run.log), expected);
  }
}

TEST(FileServer, AnExportThatStaysUnreadableIsSkippedWithTheUsualWarning) {
  for (const IoError& error : {hiccup(), failure_of_kind(system::ErrorKind::UnexpectedEof)}) {
    SCOPED_TRACE(error.debug());
    FaultyDisk disk;
    disk.fail(Call::Read, "Export_048276_12_2023.csv", error, ALWAYS);
    const Outcome run = convert(disk);
    EXPECT_TRUE(run.read && run.written);
    const auto reading =
        std::find(run.log.begin(), run.log.end(), "Reading file Export_048276_12_2023.csv");
    ASSERT_NE(reading, run.log.end());
    EXPECT_EQ(std::count(reading + 1, run.log.end(),
                         "    Error while reading file, skipping it: " + error.debug()),
              2);
    EXPECT_EQ(run.outputs.count("Fehlzeiten_Zusammenfassung_048276_12_2023.csv"), 0u);
  }
}

TEST(FileServer, AStartFolderThatCannotBeListedEndsThePassAndNothingIsWritten) {
  for (const IoError& error : {hiccup(), refused(EACCES)}) {
    for (const Call call : {Call::ListFolder, Call::NextEntry}) {
      SCOPED_TRACE(error.debug());
      TempDir dir;
      ScopedWorkingDir cwd(dir.path());
      write_exports(dir);
      FaultyDisk disk;
      disk.fail(call, system::path_to_utf8(fs::current_path().filename()), error, ALWAYS, 2);
      LogCapture log;
      Agenda agenda;
      const auto read = agenda.read_files(disk.patient());
      ASSERT_FALSE(read);
      ASSERT_NE(read.error().source(), nullptr);
      EXPECT_EQ(read.error().source()->debug(), error.debug());
      const auto texts = log.texts();
      EXPECT_EQ(texts.front(), "#### Reading files:");
      EXPECT_EQ(std::count_if(
                    texts.begin(), texts.end(),
                    [](const auto& line) { return line.starts_with("Reading files finished"); }),
                0);
    }
  }
}

TEST(FileServer, AWriteStepThatStaysFailingEndsTheRunAsBefore) {
  const std::string replaced = "Fehlzeiten_Zusammenfassung_048274_11_2023.csv";
  const std::string added = "Fehlzeiten_Zusammenfassung_048276_12_2023.csv";
  // The failing file stays as it was: the earlier import file, or none.
  const struct {
    Call call;
    std::string name;
    std::optional<std::string> left;
  } cases[] = {
      {Call::Rename, added, std::nullopt},
      // Whether the earlier file may be replaced cannot be told.
      {Call::Permissions, replaced, "earlier\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyDisk disk;
    disk.fail(c.call, c.name, hiccup(), ALWAYS);
    const Outcome run = convert(disk);
    EXPECT_TRUE(run.read);
    EXPECT_FALSE(run.written);
    const auto left = run.outputs.find(c.name);
    EXPECT_EQ(left == run.outputs.end() ? std::nullopt : std::optional(left->second), c.left);
    // Ten seconds of waits or a little more, then the server counts as gone:
    // the folder syncs after it are tried once, without a wait.
    EXPECT_GE(disk.quick_patience().waited(), std::chrono::seconds(10));
    EXPECT_LT(disk.quick_patience().waited(), std::chrono::seconds(20));
  }
}

}  // namespace
}  // namespace common::formats
