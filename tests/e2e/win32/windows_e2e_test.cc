// The Agenda tool on Windows: names in any script, the error report's line
// ends, paths past 260 characters, and files that another program holds
// open: for a moment, as a virus scanner does, or for the whole run, as a
// spreadsheet program or the payroll system does. No test here waits for a
// fixed time: a file held is let go when the tool is seen at work, or once
// its run has ended.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/files.h"
#include "common/system/folder_listing.h"
#include "common/system/io_error.h"
#include "common/system/os_error.h"
#include "common/system/paths.h"
#include "support/e2e.h"
#include "support/file_identity.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using common::system::file_name_utf8;
using common::system::IoError;
using test_support::AGENDA;
using test_support::contains;
using test_support::log_messages;
using test_support::read_file;
using test_support::run_tool;
using test_support::RunningTool;
using test_support::TempDir;
using test_support::temporary_files;
using test_support::ToolRun;
using test_support::write_file;

constexpr std::string_view START = test_support::AGENDA_START;
const std::string OUTPUT = "Fehlzeiten_Zusammenfassung_048274_11_2023.csv";
const std::string LINES = "4711;U;01.11.2023;03.11.2023;24,0\r\n4712;K;;;8,0\r\n";
// Longer than any run here takes, even under Wine on a loaded machine.
constexpr auto RUN_LIMIT = std::chrono::seconds(60);

// A file open for reading and writing while the object lives, without
// sharing unless `share` allows some.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path, DWORD share = 0)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold the file");
  }
  ~HeldFile() { ::CloseHandle(handle_); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  HANDLE handle_;
};

std::string report(const IoError& cause) { return test_support::report(cause.display()); }

// Every file in `dir` (not below it) by its UTF-8 name.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[*file_name_utf8(entry.path())] = read_file(entry.path());
  }
  return files;
}

TEST(WindowsNames, FoldersAndFilesInAnyScriptAreFoundReadAndNamedInUtf8) {
  TempDir dir;
  write_file(dir / "Köln/Export_048274_11_2023.csv", "4711;U;;;8,0\r\n");
  write_file(dir / "Straße/東京/Übersicht_510042_12_2023.csv", "815;Krank;;;8,0\r\n");
  write_file(dir / "Москва/Export_048274_11_٢٠٢٣.csv", "4712;K;;;8,0\r\n");

  const auto run = run_tool(AGENDA, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(files_in(dir.path()),
            (std::map<std::string, std::string>{
                {"Fehlzeiten_Zusammenfassung_048274_11_2023.csv", "4711;U;;;8,0\r\n"},
                {"Fehlzeiten_Zusammenfassung_048274_11_٢٠٢٣.csv", "4712;K;;;8,0\r\n"},
                {"log.txt", run.out},
            }));
  const auto messages = log_messages(run.out);
  const auto reading =
      std::find(messages.begin(), messages.end(), "Reading file Übersicht_510042_12_2023.csv");
  ASSERT_NE(reading, messages.end());
  // Read, and skipped for its name: a client number follows an ASCII prefix.
  EXPECT_EQ(*(reading + 1), "    Error while reading file, skipping it: Mandantennummer not found");
  EXPECT_TRUE(contains(messages, "Reading file Export_048274_11_٢٠٢٣.csv"));
  EXPECT_TRUE(contains(messages, "Writing to file Fehlzeiten_Zusammenfassung_048274_11_٢٠٢٣.csv"));
}

TEST(WindowsNames, LodasFilesWithUmlautsAndOtherScriptsAreReadAndMerged) {
  const std::string head =
      "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n[Bewegungsdaten]\r\n";
  TempDir dir;
  write_file(dir / "Lohn_März.txt", head + "10;1001;1200;1;12,50;\r\n");
  write_file(dir / "Übersicht/Grüße_東京.txt", head + "11;1002;1200;1;8,00;\r\n");

  const auto run = run_tool(test_support::LODAS, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto messages = log_messages(run.out);
  EXPECT_TRUE(contains(messages, "Reading file Lohn_März.txt"));
  EXPECT_TRUE(contains(messages, "Reading file Grüße_東京.txt"));
  EXPECT_TRUE(contains(messages, "Found a total of 1 groups"));
  const std::string merged = read_file(dir / "Zusammenfassung_4711_00042.txt");
  EXPECT_NE(merged.find("10;1001;1200;1;12,50;"), std::string::npos) << merged;
  EXPECT_NE(merged.find("11;1002;1200;1;8,00;"), std::string::npos) << merged;
}

// NTFS lists a folder by name, so a Nachtrag that a clerk drops beside the
// month's file is read first, though only the month's file describes its
// records: the merged file has that description, before the data records of
// both, in the order they were read.
TEST(WindowsNames, ANachtragReadBeforeTheMonthsFileIsMergedUnderItsDescription) {
  const std::string head =
      "[Allgemein]\r\nZiel=LODAS\r\nVersion_SST=1.0\r\nBeraterNr=4711\r\nMandantenNr=00042\r\n"
      "Kommentarzeichen=*\r\nFeldtrennzeichen=;\r\nZahlenkomma=,\r\nDatumsformat=TT.MM."
      "JJJJ\r\n\r\n";
  const std::string description =
      "*Stunden je Lohnart und Mitarbeiter\r\n"
      "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;bs_nr#bwd;"
      "bs_wert_butab#bwd;\r\n";
  const std::string nachtrag = "10;01.01.2024;1005;1200;1;4,00;\r\n";
  const std::string stunden = "10;01.01.2024;1001;1200;1;160,00;\r\n";
  TempDir dir;
  write_file(dir / "Nachtrag_1.txt", head + "[Bewegungsdaten]\r\n" + nachtrag);
  write_file(dir / "Stunden_1.txt",
             head + "[Satzbeschreibung]\r\n" + description + "[Bewegungsdaten]\r\n" + stunden);

  const auto run = run_tool(test_support::LODAS, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto messages = log_messages(run.out);
  const auto nachtrag_read =
      std::find(messages.begin(), messages.end(), "Reading file Nachtrag_1.txt");
  const auto stunden_read =
      std::find(messages.begin(), messages.end(), "Reading file Stunden_1.txt");
  ASSERT_NE(nachtrag_read, messages.end());
  ASSERT_NE(stunden_read, messages.end());
  EXPECT_EQ(*(nachtrag_read + 1), "    Found 1 entries");
  EXPECT_EQ(*(stunden_read + 1), "    Found 1 entries");
  EXPECT_TRUE(contains(messages, "    Wrote 2 entries"));
  const bool nachtrag_first = nachtrag_read < stunden_read;
  EXPECT_EQ(read_file(dir / "Zusammenfassung_4711_00042.txt"),
            head + "[Satzbeschreibung]\r\n" + description + "[Bewegungsdaten]\r\n" +
                (nachtrag_first ? nachtrag + stunden : stunden + nachtrag))
      << (nachtrag_first ? "Nachtrag read first" : "Stunden read first");
}

// Past 260 characters Windows takes a path only in its "\\?\" form: the
// folders and the file are made that way.
void write_file_at_long_path(const fs::path& path, std::string_view bytes) {
  for (fs::path folder = path.root_path(); const auto& part : path.parent_path().relative_path()) {
    folder /= part;
    ::CreateDirectoryW(common::system::long_path(folder).c_str(), nullptr);
  }
  const HANDLE file = ::CreateFileW(common::system::long_path(path).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

void remove_long_tree(const fs::path& folder) {
  using common::system::EntryType;
  using common::system::long_path;
  if (auto listing = common::system::FolderListing::open(folder)) {
    for (auto entry = listing->next(); entry && *entry; entry = listing->next()) {
      const common::system::FolderEntry& found = **entry;
      if (found.type == EntryType::Folder) {
        remove_long_tree(found.path);
      } else {
        ::DeleteFileW(long_path(found.path).c_str());
      }
    }
  }
  ::RemoveDirectoryW(long_path(folder).c_str());
}

// A backup of an export beside it, as Explorer's copy and paste makes one:
// read once, and the copy named by its path, with backslashes and in UTF-8.
TEST(WindowsCopies, ABackupOfAnExportIsSkippedAndNamedByItsPath) {
  TempDir dir;
  write_file(dir / "Köln/Export_048274_11_2023.csv", LINES);
  write_file(dir / "Sicherung Köln/Köln/Export_048274_11_2023.csv", LINES);

  const auto run = run_tool(AGENDA, dir.path());

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_file(dir / OUTPUT), LINES);
  const auto messages = log_messages(run.out);
  const std::string original = "Köln\\Export_048274_11_2023.csv";
  const std::string copy = "Sicherung Köln\\Köln\\Export_048274_11_2023.csv";
  const auto warning = [](const std::string& skipped, const std::string& kept) {
    return "    Error while reading file " + skipped + ", skipping it: same content as " + kept;
  };
  EXPECT_TRUE(contains(messages, warning(copy, original)) ||
              contains(messages, warning(original, copy)));
  EXPECT_TRUE(contains(messages, "Found a total of 2 entries"));
}

TEST(WindowsLongPaths, AnExportNestedPast300CharactersIsReadAndMerged) {
  TempDir dir;
  const std::string folder(60, 'f');
  const fs::path deep = dir / (folder + "/" + folder + "/" + folder + "/" + folder + "/" + folder);
  const fs::path deep_export = deep / "Export_048274_11_2023.csv";
  ASSERT_GT(deep_export.native().size(), 300u);
  write_file_at_long_path(deep_export, "4713;U;;;8,0\r\n");
  write_file(dir / "Export_048274_11_2023.csv", LINES);

  const auto run = run_tool(AGENDA, dir.path());
  remove_long_tree(dir / folder);

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out.find("Error while reading"), std::string::npos) << run.out;
  EXPECT_TRUE(contains(log_messages(run.out), "Reading files finished; read a total of 2 files"));
  const std::string merged = read_file(dir / OUTPUT);
  EXPECT_EQ(merged.size(), LINES.size() + std::string("4713;U;;;8,0\r\n").size()) << merged;
  EXPECT_NE(merged.find("4713;U;;;8,0\r\n"), std::string::npos) << merged;
}

TEST(WindowsErrorReport, EndsEveryLineWithALineFeedOnly) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", LINES);
  fs::create_directory(dir / OUTPUT);

  const auto run = run_tool(AGENDA, dir.path());

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, report(IoError::from_os(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

TEST(WindowsFileInUse, AnExportHeldOpenIsSkippedWithTheSystemsReasonTwice) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", LINES);
  write_file(dir / "Export_510042_11_2023.csv", "815;U;;;8,0\r\n");

  ToolRun run;
  {
    const HeldFile held(dir / "Export_510042_11_2023.csv");
    run = run_tool(AGENDA, dir.path());
  }

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const IoError in_use = IoError::from_os(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(in_use.debug(), "Os { code: 32, kind: ResourceBusy, message: \"" +
                                common::system::os_error_text(32) + "\" }");
  const auto messages = log_messages(run.out);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "    Error while reading file, skipping it: " + in_use.debug()),
            2);
  EXPECT_TRUE(contains(messages, "Reading files finished; read a total of 2 files"));
  EXPECT_EQ(read_file(dir / OUTPUT), LINES);
  EXPECT_FALSE(fs::exists(dir / "Fehlzeiten_Zusammenfassung_510042_11_2023.csv"));
}

TEST(WindowsFileInUse, AnExportOpenInASpreadsheetIsRead) {
  TempDir dir;
  write_file(dir / "Export_048274_11_2023.csv", LINES);

  ToolRun run;
  {
    // A spreadsheet program lets others read the file it shows, not write it.
    const HeldFile open_in_excel(dir / "Export_048274_11_2023.csv", FILE_SHARE_READ);
    run = run_tool(AGENDA, dir.path());
  }

  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out.find("Error while reading"), std::string::npos) << run.out;
  EXPECT_EQ(read_file(dir / OUTPUT), LINES);
}

// The import files of the exports in `dir`, in the order the tool writes
// them: the order the folder lists the exports, each a group of its own.
std::vector<std::string> import_files_in_writing_order(const fs::path& dir) {
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = *file_name_utf8(entry.path());
    if (name.starts_with("Export_")) {
      order.push_back("Fehlzeiten_Zusammenfassung_" + name.substr(sizeof("Export_") - 1));
    }
  }
  return order;
}

// Held for a moment, a file is waited for: the run goes on as if nobody had
// held it. The file is let go as soon as the tool is seen at work right
// before it comes to the file, so that it is never held for longer than the
// tool waits, however slowly the tool runs: an export once the tool has
// emptied the earlier log.txt (reading starts), the import file written
// second once the first one's temporary file or replacement is there, and
// log.txt, which the tool opens first, once its process runs. Whether the
// tool meets the held file then depends on its speed; that every call waits
// for one it meets is shown by HeldFile.* and
// PatientDisk.WaitsForAHeldFileThenGivesItUp.
TEST(WindowsFileInUse, AFileHeldForAMomentIsWaitedFor) {
  const std::string earlier = "already imported\r\n";
  const std::string earlier_log = "the log of an earlier run\n";
  enum class Held { Export, SecondImportFile, Log };
  for (const Held what : {Held::Export, Held::SecondImportFile, Held::Log}) {
    SCOPED_TRACE(static_cast<int>(what));
    TempDir dir;
    write_file(dir / "Export_048274_11_2023.csv", LINES);
    write_file(dir / "Export_510042_11_2023.csv", "815;U;;;8,0\r\n");
    const auto order = import_files_in_writing_order(dir.path());
    ASSERT_EQ(order.size(), 2u);
    for (const auto& name : order) write_file(dir / name, earlier);
    write_file(dir / "log.txt", earlier_log);
    const auto first_written = test_support::file_identity(dir / order[0]);
    const fs::path held = what == Held::Export             ? dir / "Export_510042_11_2023.csv"
                          : what == Held::SecondImportFile ? dir / order[1]
                                                           : dir / "log.txt";
    const auto at_work = [&] {
      std::error_code unknown;
      switch (what) {
        case Held::Export: return fs::file_size(dir / "log.txt", unknown) != earlier_log.size();
        case Held::SecondImportFile:
          return !temporary_files(dir.path()).empty() ||
                 test_support::file_identity(dir / order[0]) != first_written;
        case Held::Log: return true;
      }
      return true;
    };

    auto holder = std::make_unique<HeldFile>(held);
    RunningTool tool(AGENDA, dir.path());
    while (tool.running() && !at_work()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    holder.reset();
    const ToolRun run = tool.wait(RUN_LIMIT);

    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Error while reading"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir / OUTPUT), LINES);
    EXPECT_EQ(read_file(dir / "Fehlzeiten_Zusammenfassung_510042_11_2023.csv"), "815;U;;;8,0\r\n");
    EXPECT_EQ(read_file(dir / "log.txt"), run.out);
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// Held for the whole run, a file is waited for and then given up, with the
// result of a file that cannot be used: an export is skipped with the
// system's reason, an import file that cannot be replaced ends the run with
// status 1 and stays as it was. The holder lets go only once the run has
// ended, so nothing races the tool's patience.
TEST(WindowsFileInUse, AFileHeldForTheWholeRunIsGivenUp) {
  const std::string earlier = "already imported\r\n";
  const IoError in_use = IoError::from_os(ERROR_SHARING_VIOLATION);
  for (const std::string& held : {std::string("Export_510042_11_2023.csv"), OUTPUT}) {
    SCOPED_TRACE(held);
    TempDir dir;
    write_file(dir / "Export_048274_11_2023.csv", LINES);
    write_file(dir / "Export_510042_11_2023.csv", "815;U;;;8,0\r\n");
    write_file(dir / OUTPUT, earlier);

    ToolRun run;
    {
      const HeldFile holder(dir / held);
      run = run_tool(AGENDA, dir.path());
    }

    const bool export_held = held != OUTPUT;
    EXPECT_EQ(run.exit_status, export_held ? 0 : 1) << run.err;
    EXPECT_EQ(run.err, export_held ? "" : report(in_use));
    const auto messages = log_messages(run.out);
    EXPECT_EQ(contains(messages, "    Error while reading file, skipping it: " + in_use.debug()),
              export_held);
    EXPECT_EQ(read_file(dir / OUTPUT), export_held ? LINES : earlier);
    if (export_held) {
      EXPECT_FALSE(fs::exists(dir / "Fehlzeiten_Zusammenfassung_510042_11_2023.csv"));
    }
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  }
}

// An earlier import file that cannot be replaced ends the run with status 1
// and the system's reason; the file stays as it was and nothing is left.
TEST(WindowsImportFile, OneThatCannotBeReplacedStaysAsItWas) {
  const std::string earlier = "already imported\r\n";
  struct Case {
    std::string name;
    bool held_open;
  };
  for (const Case& c :
       {Case{"held open by another program", true}, Case{"with the read-only attribute", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "Export_048274_11_2023.csv", LINES);
    const fs::path out = dir / OUTPUT;
    write_file(out, earlier);
    ToolRun run;
    if (c.held_open) {
      const HeldFile held(out);
      run = run_tool(AGENDA, dir.path());
    } else {
      ASSERT_TRUE(::SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY));
      run = run_tool(AGENDA, dir.path());
      EXPECT_TRUE(::GetFileAttributesW(out.c_str()) & FILE_ATTRIBUTE_READONLY);
      ::SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    EXPECT_EQ(run.exit_status, 1);
    // Held open: the file is in use by another process (code 32, with the
    // system's text for it).
    const int code = c.held_open ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
    EXPECT_EQ(run.err, report(IoError::from_os(code)));
    EXPECT_EQ(read_file(out), earlier);
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(log_messages(run.out).back(), "    File already exists, overwriting it");
  }
}

TEST(WindowsLogFile, HeldOpenLeavesTheConsoleCompleteAndTheExitStatusToThePasses) {
  struct Case {
    std::string name;
    bool write_fails;
  };
  for (const Case& c : {Case{"the passes succeed", false}, Case{"the writing pass fails", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "Export_048274_11_2023.csv", LINES);
    if (c.write_fails) fs::create_directory(dir / OUTPUT);
    write_file(dir / "log.txt", "the log of an earlier run\n");

    ToolRun run;
    {
      const HeldFile held(dir / "log.txt");
      run = run_tool(AGENDA, dir.path());
    }

    EXPECT_EQ(run.exit_status, c.write_fails ? 1 : 0);
    const auto messages = log_messages(run.out);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), START);
    EXPECT_EQ(messages.back(),
              c.write_fails ? "    File already exists, overwriting it" : "    Wrote 2 entries");
    const std::string notice = "Log error: Failed to open log file .\\log.txt: " +
                               IoError::from_os(ERROR_SHARING_VIOLATION).display() + "\n";
    EXPECT_TRUE(run.err.starts_with(notice)) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    EXPECT_EQ(run.err.find("Error: ") != std::string::npos, c.write_fails) << run.err;
    EXPECT_EQ(read_file(dir / "log.txt"), "the log of an earlier run\n");
    if (!c.write_fails) {
      EXPECT_EQ(read_file(dir / OUTPUT), LINES);
    }
  }
}

}  // namespace
