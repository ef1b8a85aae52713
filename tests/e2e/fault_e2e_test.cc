// The Agenda tool under faults of its surroundings: folders it may not write
// or read, names taken by folders, a file-size limit (met by the LODAS tool
// too), links that go nowhere or in circles, a huge line, a huge folder,
// names that are not UTF-8, a working folder that is gone, a log file that
// cannot be written.
//
// Whatever happens, a run either ends with status 0 and every accepted line
// in its import file, or with status 1 and the error report as the last
// thing on standard error; it never leaves a temporary or half-written import
// file behind, and an import file of an earlier run is either replaced whole
// or kept as it was.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::AGENDA;
using test_support::contains;
using test_support::LODAS;
using test_support::log_messages;
using test_support::NOBODY;
using test_support::outputs;
using test_support::read_file;
using test_support::report;
using test_support::run_tool;
using test_support::running_as_root;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::temporary_files;
using test_support::ToolRun;
using test_support::write_file;

constexpr std::string_view START = test_support::AGENDA_START;

std::string output_name(std::string_view client, std::string_view period) {
  return "Fehlzeiten_Zusammenfassung_" + std::string(client) + "_" + std::string(period) + ".csv";
}

// `count` distinct data lines, each ended by CR LF.
std::string data_lines(int first, int count) {
  std::string lines;
  for (int i = first; i < first + count; ++i) {
    lines += std::to_string(i) + ";U;01.11.2023;03.11.2023;24,0\r\n";
  }
  return lines;
}

// A run that failed in its writing pass: status 1, the report last on
// standard error, nothing on standard output about it, no temporary file.
// Each import file that the log says was written holds exactly its lines;
// every other one is still as it was before the run.
void expect_failed_write(const ToolRun& run, const fs::path& dir, std::string_view os_message,
                         const std::map<std::string, std::string>& expected,
                         const std::map<std::string, std::string>& before) {
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.err.ends_with(report(os_message))) << run.err;
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
  EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
  const auto messages = log_messages(run.out);
  const auto after = outputs(dir);
  for (const auto& [name, content] : expected) {
    // Completed: "    Wrote" follows before the next file is taken.
    bool completed = false;
    auto message = std::find(messages.begin(), messages.end(), "Writing to file " + name);
    if (message != messages.end()) ++message;
    for (; message != messages.end() && !message->starts_with("Writing to file "); ++message) {
      if (message->starts_with("    Wrote ")) completed = true;
    }
    const auto found = after.find(name);
    if (completed) {
      ASSERT_NE(found, after.end()) << name;
      EXPECT_EQ(found->second, content) << name;
    } else if (const auto old = before.find(name); old != before.end()) {
      ASSERT_NE(found, after.end()) << name;
      EXPECT_EQ(found->second, old->second) << name << " of the earlier run was changed";
    } else {
      EXPECT_EQ(found, after.end()) << name << " was left behind by a failed write";
    }
  }
}

// A run that skipped what it could not use without a word: status 0,
// nothing on standard error, exactly the import files `expected`, `files`
// files read and no warning.
void expect_quiet_run(const ToolRun& run, const fs::path& dir,
                      const std::map<std::string, std::string>& expected, int files) {
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(outputs(dir), expected);
  const auto messages = log_messages(run.out);
  EXPECT_TRUE(contains(
      messages, "Reading files finished; read a total of " + std::to_string(files) + " files"));
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& m) { return m.starts_with("    Error"); }),
            0);
}

// The folder and everything in it read-only for everybody but root.
void make_read_only(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// ---------------------------------------------------------------------------
// Output that cannot be written.

TEST(Faults, AnOutputFolderThatIsNotWritableEndsTheRunAndKeepsTheEarlierFile) {
  SKIP_ON_WINDOWS("no other user to run the tool as on Windows");
  if (!running_as_root()) GTEST_SKIP() << "needs root to run the tool as another user";
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 3));
  const std::string earlier = "4711;U;;;8,0\r\n";
  write_file(dir / output_name("048274", "11_2023"), earlier);
  make_read_only(dir.path());

  const auto run = run_tool(AGENDA, dir.path(), {.user = NOBODY});

  expect_failed_write(run, dir.path(), "Permission denied (os error 13)",
                      {{output_name("048274", "11_2023"), data_lines(1, 3)}},
                      {{output_name("048274", "11_2023"), earlier}});
  // No log file can be made there either; the console still has every line.
  const auto messages = log_messages(run.out);
  EXPECT_EQ(messages.front(), START);
  EXPECT_EQ(messages.back(), "    File already exists, overwriting it");
  EXPECT_NE(run.err.find("Failed to open log file ./log.txt: Permission denied"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir / "log.txt"));
}

TEST(Faults, AReadOnlyImportFileOfAnEarlierRunIsNotReplaced) {
  SKIP_ON_WINDOWS(
      "no other user to run the tool as on Windows; the read-only attribute has "
      "its own test");
  if (!running_as_root()) GTEST_SKIP() << "needs root to run the tool as another user";
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 3));
  const std::string protected_file = "checked by the payroll office\r\n";
  const fs::path out = dir / output_name("048274", "11_2023");
  write_file(out, protected_file);
  fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const auto run = run_tool(AGENDA, dir.path(), {.user = NOBODY});

  expect_failed_write(run, dir.path(), "Permission denied (os error 13)",
                      {{output_name("048274", "11_2023"), data_lines(1, 3)}},
                      {{output_name("048274", "11_2023"), protected_file}});
#ifndef _WIN32
  struct stat status = {};
  ASSERT_EQ(::stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u) << "the file changed its owner";
  EXPECT_EQ(status.st_mode & 0777, 0444u);
#endif
}

TEST(Faults, AFolderAtAnOutputNameEndsTheRunAndLeavesTheFolderAlone) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 2));
  write_file(dir / "Export_510042_11_2023.csv", data_lines(10, 3));
  write_file(dir / "Export_777777_12_2023.csv", data_lines(20, 1));
  const fs::path blocked = dir / output_name("510042", "11_2023");
  write_file(blocked / "keep.txt", "not the tool's\n");
  const std::map<std::string, std::string> before = {
      {output_name("048274", "11_2023"), "older\r\n"}};
  write_file(dir / output_name("048274", "11_2023"), "older\r\n");

  const auto run = run_tool(AGENDA, dir.path());

  expect_failed_write(run, dir.path(), test_support::folder_in_the_way_error(),
                      {{output_name("048274", "11_2023"), data_lines(1, 2)},
                       {output_name("777777", "12_2023"), data_lines(20, 1)}},
                      before);
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(read_file(blocked / "keep.txt"), "not the tool's\n");
  // The log file has everything that was logged, and the failure is not in it.
  EXPECT_EQ(read_file(dir / "log.txt"), run.out);
}

// A LODAS file of one consultant and client whose data records are `records`.
std::string lodas_file(std::string_view mandant, const std::string& records) {
  return "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=" + std::string(mandant) +
         "\r\n[Bewegungsdaten]\r\n" + records;
}

TEST(Faults, AFileSizeLimitHitMidwayLeavesNoHalfFileAndKeepsTheEarlierOne) {
  SKIP_ON_WINDOWS("no file-size limit (RLIMIT_FSIZE) on Windows");
  std::string lodas_records;
  for (int i = 0; i < 2000; ++i) lodas_records += "10;1001;1200;1;12,50;\r\n";
  const std::string earlier = "the import file of an earlier run\r\n";
  struct Case {
    std::string name;
    fs::path tool;
    unsigned long limit;  // room for the log in every case
    std::map<std::string, std::string> inputs;
    // What each output holds once it is written whole.
    std::map<std::string, std::string> expected;
    std::map<std::string, std::string> before;
  };
  const Case cases[] = {
      {"Agenda, one group of about 150 KB",
       AGENDA,
       64 * 1024,
       {{"Export_048274_11_2023.csv", data_lines(100000, 4000)}},
       {{output_name("048274", "11_2023"), data_lines(100000, 4000)}},
       {{output_name("048274", "11_2023"), earlier}}},
      // The small group fits under the limit, the big one (about 900 KB)
      // does not.
      {"Agenda, a small group and one of about 900 KB",
       AGENDA,
       256 * 1024,
       {{"Export_048274_11_2023.csv", data_lines(1, 5)},
        {"Export_510042_11_2023.csv", data_lines(100000, 25000)}},
       {{output_name("048274", "11_2023"), data_lines(1, 5)},
        {output_name("510042", "11_2023"), data_lines(100000, 25000)}},
       {{output_name("510042", "11_2023"), earlier}}},
      {"LODAS, one merged file of about 46 KB",
       LODAS,
       16 * 1024,
       {{"Lohn.txt", lodas_file("00042", lodas_records)}},
       {{"Zusammenfassung_4711_00042.txt", lodas_file("00042", lodas_records)}},
       {{"Zusammenfassung_4711_00042.txt", earlier}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, content] : c.inputs) write_file(dir / name, content);
    for (const auto& [name, content] : c.before) write_file(dir / name, content);

    const auto run = run_tool(c.tool, dir.path(), {.file_size_limit = c.limit});

    EXPECT_EQ(run.err, report("File too large (os error 27)"));
    expect_failed_write(run, dir.path(), "File too large (os error 27)", c.expected, c.before);
    for (const auto& [name, content] : c.before) EXPECT_EQ(read_file(dir / name), content);
    EXPECT_EQ(log_messages(run.out).back(), "    File already exists, overwriting it");
    EXPECT_EQ(read_file(dir / "log.txt"), run.out);
  }
}

// ---------------------------------------------------------------------------
// Input that cannot be read, or is not what it seems.

TEST(Faults, CandidateNamesThatAreNoFilesAreSkippedSilently) {
  SKIP_ON_WINDOWS("symbolic links need privileges on Windows");
  // A file that is gone by the time it would be read cannot be timed from
  // here; a name that points nowhere (a dangling link) and a name whose file
  // was replaced by a folder are the nearest stand-ins. Neither is a regular
  // file, so neither is read, and neither is an error.
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 2));
  fs::create_directory_symlink(dir / "gone", dir / "Export_111111_11_2023.csv");
  fs::create_directory(dir / "Export_222222_11_2023.csv");
  write_file(dir / "Export_222222_11_2023.csv/Export_222222_12_2023.csv", data_lines(5, 1));

  const auto run = run_tool(AGENDA, dir.path());

  expect_quiet_run(run, dir.path(),
                   {{output_name("048274", "11_2023"), data_lines(1, 2)},
                    {output_name("222222", "12_2023"), data_lines(5, 1)}},
                   2);
}

TEST(Faults, AFileThatCannotBeOpenedIsSkippedWithItsReasonAndTheRunGoesOn) {
  // The same road as a file that vanished after it was found: opening it
  // fails, the file is reported twice and skipped.
  SKIP_ON_WINDOWS(
      "no other user to run the tool as on Windows; a file held open has its own "
      "test");
  if (!running_as_root()) GTEST_SKIP() << "needs root to run the tool as another user";
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 2));
  write_file(dir / "Export_510042_11_2023.csv", data_lines(10, 2));
  fs::permissions(dir / "Export_510042_11_2023.csv", fs::perms::none);

  const auto run = run_tool(AGENDA, dir.path(), {.user = NOBODY});

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(outputs(dir.path()), (std::map<std::string, std::string>{
                                     {output_name("048274", "11_2023"), data_lines(1, 2)},
                                 }));
  const auto messages = log_messages(run.out);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "    Error while reading file, skipping it: Os { code: 13, kind: "
                       "PermissionDenied, message: \"Permission denied\" }"),
            2);
  EXPECT_TRUE(contains(messages, "Reading files finished; read a total of 2 files"));
  EXPECT_TRUE(contains(messages, "Found a total of 1 groups"));
}

TEST(Faults, ASubfolderThatCannotBeListedIsSkippedWithoutAWord) {
  SKIP_ON_WINDOWS("no other user to run the tool as on Windows");
  if (!running_as_root()) GTEST_SKIP() << "needs root to run the tool as another user";
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 2));
  write_file(dir / "locked/Export_048274_11_2023.csv", data_lines(50, 2));
  write_file(dir / "locked/inner/Export_510042_11_2023.csv", data_lines(60, 2));
  fs::permissions(dir / "locked", fs::perms::none);

  const auto run = run_tool(AGENDA, dir.path(), {.user = NOBODY});

  expect_quiet_run(run, dir.path(), {{output_name("048274", "11_2023"), data_lines(1, 2)}}, 1);
}

TEST(Faults, SymbolicLinkLoopsAreNotFollowed) {
  SKIP_ON_WINDOWS("symbolic links need privileges on Windows");
  TempDir dir;
  write_file(dir / "a/Export_048274_11_2023.csv", data_lines(1, 2));
  fs::create_directory_symlink(dir.path(), dir / "a/back_to_top");
  fs::create_directory_symlink("..", dir / "a/parent");
  fs::create_symlink("loop2.csv", dir / "loop1.csv");
  fs::create_symlink("loop1.csv", dir / "loop2.csv");
  fs::create_symlink("Export_048274_11_2023.csv", dir / "a/Export_048274_12_2023.csv");

  const auto run = run_tool(AGENDA, dir.path());

  expect_quiet_run(run, dir.path(), {{output_name("048274", "11_2023"), data_lines(1, 2)}}, 1);
}

// ---------------------------------------------------------------------------
// Sizes.

// FNV-1a over a stream of bytes, to compare big files without keeping both.
struct Fnv1a {
  std::uint64_t hash = 14695981039346656037ULL;
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
  }
};

TEST(Faults, A200MegabyteLineComesOutWholeWithCrLf) {
  TempDir dir;
  constexpr std::size_t SIZE = 200u * 1024 * 1024;
  const std::string start = "4711;U;01.11.2023;01.11.2023;8,0;";
  std::string line = start;
  line.reserve(SIZE);
  // A pattern that does not repeat with any short period, so that a shifted
  // or cut copy does not hash the same.
  for (std::uint32_t x = 1; line.size() < SIZE;) {
    x = x * 1103515245u + 12345u;
    line += static_cast<char>('a' + (x >> 16) % 26);
  }
  write_file(dir / "Export_048274_11_2023.csv", line);
  Fnv1a expected;
  expected.add(line);
  expected.add("\r\n");
  const std::string end = line.substr(line.size() - 64);
  line.clear();
  line.shrink_to_fit();

  const auto run = run_tool(AGENDA, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const fs::path out = dir / output_name("048274", "11_2023");
  ASSERT_EQ(fs::file_size(out), SIZE + 2);
  std::ifstream in(out, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  Fnv1a actual;
  std::string head;
  std::string tail;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const std::string_view got(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (head.empty()) head = got.substr(0, start.size());
    tail =
        (tail + std::string(got)).substr(std::max<std::size_t>(tail.size() + got.size(), 66) - 66);
    actual.add(got);
  }
  EXPECT_EQ(head, start);
  EXPECT_EQ(tail, end + "\r\n");
  EXPECT_EQ(actual.hash, expected.hash);
  const auto messages = log_messages(run.out);
  EXPECT_TRUE(contains(messages, "    Found 1 entries"));
  EXPECT_TRUE(contains(messages, "    Wrote 1 entries"));
}

// Creates many small files fast, without a stream object per file.
void write_small_file(const fs::path& path, std::string_view bytes) {
#ifdef _WIN32
  write_file(path, bytes);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
#endif
}

TEST(Faults, ThousandsOfFilesInOneFolderAreAllRead) {
  TempDir dir;
#ifdef _WIN32
  // Wine creates a file the more slowly the fuller its folder is: 50,000
  // would take minutes to set up.
  constexpr int FILES = 5000;
#else
  constexpr int FILES = 50000;
#endif
  constexpr int CLIENTS = 5;
  const fs::path folder = dir / "exports";
  fs::create_directory(folder);
  std::map<std::string, std::multiset<std::string>> expected;
  for (int i = 0; i < FILES; ++i) {
    const std::string client = std::to_string(100000 + i % CLIENTS);
    const std::string line = std::to_string(i) + ";U;;;8,0";
    write_small_file(folder / ("E" + std::to_string(i) + "_" + client + "_11_2023.csv"),
                     line + "\r\n");
    expected[output_name(client, "11_2023")].insert(line);
  }

  const auto run = run_tool(AGENDA, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto messages = log_messages(run.out);
  const std::string files = std::to_string(FILES);
  EXPECT_TRUE(contains(messages, "Reading files finished; read a total of " + files + " files"));
  EXPECT_TRUE(contains(messages, "Found a total of " + files + " entries"));
  EXPECT_TRUE(contains(messages, "Found a total of 5 groups"));
  const auto written = outputs(dir.path());
  ASSERT_EQ(written.size(), static_cast<std::size_t>(CLIENTS));
  for (const auto& [name, content] : written) {
    std::multiset<std::string> lines;
    for (std::size_t start = 0; start < content.size();) {
      const std::size_t end = content.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << name << " has a line without CR LF";
      lines.insert(content.substr(start, end - start));
      start = end + 2;
    }
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(FILES / CLIENTS)) << name;
    EXPECT_TRUE(lines == expected[name]) << name << " does not hold exactly its lines";
  }
}

// ---------------------------------------------------------------------------
// Names and places.

TEST(Faults, NamesThatAreNotUtf8AreLoggedWithReplacementCharactersAndSkipped) {
  SKIP_ON_WINDOWS("Windows names are always Unicode");
  struct Case {
    std::string name;
    std::string logged;
  };
  const Case cases[] = {
      {"Export_048274_11_2023\xFF.csv", "Export_048274_11_2023\uFFFD.csv"},
      {"Export_\xC3_11_2023.csv", "Export_\uFFFD_11_2023.csv"},
      {"\xED\xA0\x80_048274_12_2023.csv", "\uFFFD\uFFFD\uFFFD_048274_12_2023.csv"},
      {"Export_510042_01_2024.\xE2\x82.csv", "Export_510042_01_2024.\uFFFD.csv"},
  };
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 1));
  for (const auto& c : cases) write_file(dir / c.name, data_lines(100, 1));

  const auto run = run_tool(AGENDA, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(outputs(dir.path()), (std::map<std::string, std::string>{
                                     {output_name("048274", "11_2023"), data_lines(1, 1)},
                                 }));
  const auto messages = log_messages(run.out);
  for (const auto& c : cases) {
    const auto reading = std::find(messages.begin(), messages.end(), "Reading file " + c.logged);
    ASSERT_NE(reading, messages.end()) << c.logged;
    ASSERT_NE(reading + 1, messages.end());
    EXPECT_EQ(*(reading + 1),
              "    Error while reading file, skipping it: Abrechnungszeitraum not found")
        << c.logged;
  }
  EXPECT_TRUE(contains(messages, "Reading files finished; read a total of 5 files"));
}

TEST(Faults, AWorkingFolderDeletedBeforeTheStartEndsTheRunWithTheErrorReport) {
  SKIP_ON_WINDOWS("Windows does not delete a folder that a program works in");
  TempDir dir;
  write_file(dir / "gone/Export_048274_11_2023.csv", data_lines(1, 1));
  fs::remove(dir / "gone/Export_048274_11_2023.csv");
  // The shell enters the folder, removes it, and becomes the tool there.
  const auto run =
      run_tool("/bin/sh", dir.path(),
               {.arguments = {"-c", "cd gone && rmdir ../gone && exec \"$0\"", AGENDA.string()}});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.err.ends_with(report("No such file or directory (os error 2)"))) << run.err;
  EXPECT_EQ(log_messages(run.out),
            (std::vector<std::string>{std::string(START), "#### Reading files:"}));
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

TEST(Faults, ALogFileThatCannotBeWrittenLeavesTheConsoleCompleteAndTheRunSuccessful) {
  struct Case {
    std::string name;
    bool as_nobody;
    // Makes log.txt unwritable in `dir`.
    void (*block)(const fs::path& dir);
    std::string notice;
  };
  const Case cases[] = {
      {"a folder named log.txt", false,
       [](const fs::path& dir) {
         write_file(dir / "log.txt/Export_510042_11_2023.csv", "5;U;;;1\n");
       },
       "Failed to open log file " + test_support::log_file_path() + ": " +
           test_support::folder_in_the_way_error()},
      {"a read-only log.txt of an earlier run", true,
       [](const fs::path& dir) {
         write_file(dir / "log.txt", "the log of an earlier run\n");
         fs::permissions(dir / "log.txt",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "Failed to open log file ./log.txt: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !running_as_root()) {
      GTEST_LOG_(INFO) << "skipped " << c.name << ": needs root to run the tool as another user";
      continue;
    }
    TempDir dir;
    write_file(dir / "Export_048274_11_2023.csv", data_lines(1, 3));
    c.block(dir.path());
    const bool log_was_file = fs::is_regular_file(dir / "log.txt");
    const std::string old_log = log_was_file ? read_file(dir / "log.txt") : "";

    RunOptions options;
    if (c.as_nobody) options.user = NOBODY;
    const auto run = run_tool(AGENDA, dir.path(), options);

    EXPECT_EQ(run.exit_status, 0) << run.err;
    const auto messages = log_messages(run.out);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), START);
    EXPECT_TRUE(messages.back().starts_with("    Wrote ")) << messages.back();
    EXPECT_TRUE(contains(messages, "#### Statistics:"));
    EXPECT_NE(run.err.find(c.notice), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Error: "), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir / output_name("048274", "11_2023")), data_lines(1, 3));
    if (!log_was_file) {
      // The folder is input like any other: its export was read and written.
      EXPECT_EQ(read_file(dir / output_name("510042", "11_2023")), "5;U;;;1\r\n");
    }
    if (log_was_file) {
      EXPECT_EQ(read_file(dir / "log.txt"), old_log);
    }
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
