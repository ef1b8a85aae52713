// A file beyond what a run takes on, far larger than any input or more than
// the memory holds, is skipped and named, and the run goes on with the
// others; a fault of the program on a reading thread ends the reading pass
// with its reason instead of the process. Both tools.
#include <algorithm>
#include <chrono>
#include <exception>
#include <expected>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/formats/agenda.h"
#include "common/formats/datev_lodas.h"
#include "common/system/paths.h"
#include "common/system/read_limit.h"
#include "support/faulty_disk.h"
#include "support/log_blocks.h"
#include "support/log_capture.h"
#include "support/memory_disk.h"

namespace common::formats {
namespace {

namespace fs = std::filesystem;
using test_support::block_of;
using test_support::FaultyDisk;

// One tool's input: a file that is read as usual, and one below a backup
// folder that the test disk makes fail.
struct Input {
  std::string normal_name;
  std::string normal;
  std::string odd_name;  // below Sicherung/
};

const Input AGENDA_INPUT{
    "Export_048274_11_2023.csv",
    "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n4711;U;06.11.2023;10.11.2023;40,0\r\n",
    "Export_048274_10_2023.csv"};

const Input LODAS_INPUT{"Lohn_Stunden_2024_01.txt",
                        "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=29098\r\nMandantenNr=10117\r\n"
                        "\r\n[Satzbeschreibung]\r\n10;u_lod_bwd_buchung_standard;pnr#bwd;"
                        "la_eigene#bwd;\r\n\r\n[Bewegungsdaten]\r\n10;2001;1200;\r\n",
                        "Lohn_Sicherung_2023.txt"};

// The files of a run, in memory, behind the disk that makes the odd file fail.
struct Disks {
  test_support::MemoryDisk files;
  FaultyDisk faulty{files};
};

struct Outcome {
  std::expected<void, FormatError> read;
  std::vector<std::string> log;
  std::map<std::string, std::string> outputs;
};

// Both passes (the writing pass only after a clean reading pass) over the
// normal file and, with `with_odd`, the odd one, whose bytes on disk are
// those of the normal file.
template <typename Converter>
Outcome convert(Disks& disks, const Input& input, bool with_odd) {
  disks.files.files[fs::path("/") / input.normal_name] = input.normal;
  if (with_odd) disks.files.files[fs::path("/Sicherung") / input.odd_name] = input.normal;
  Outcome run{{}, {}, {}};
  {
    test_support::LogCapture log;
    Converter converter;
    run.read = converter.read_files(disks.faulty.patient());
    if (run.read) {
      EXPECT_TRUE(converter.write_files(disks.faulty.patient()));
    }
    run.log = log.texts();
  }
  for (const auto& [path, bytes] : disks.files.files) {
    const std::string name = system::path_to_utf8(path.filename());
    if (name.contains("Zusammenfassung")) run.outputs[name] = bytes;
  }
  return run;
}

std::string odd_path(const Input& input) {
  return system::path_to_utf8((fs::path("Sicherung") / input.odd_name).make_preferred());
}

// The odd file is skipped with `reason`, named by its path; the normal
// file's group is written as in a run without the odd file, and the run
// counts both files read.
template <typename Converter>
void expect_skipped(Disks& disks, const Input& input, const std::string& reason) {
  Disks plain;
  const Outcome alone = convert<Converter>(plain, input, false);
  const Outcome run = convert<Converter>(disks, input, true);
  ASSERT_TRUE(run.read) << run.read.error().debug();
  EXPECT_EQ(run.outputs, alone.outputs);
  ASSERT_EQ(run.outputs.size(), 1u);
  EXPECT_EQ(block_of(run.log, input.odd_name),
            (std::vector<std::string>{
                "Reading file " + input.odd_name,
                "    Error while reading file " + odd_path(input) + ", skipping it: " + reason}));
  EXPECT_NE(
      std::find(run.log.begin(), run.log.end(), "Reading files finished; read a total of 2 files"),
      run.log.end());
  // Neither is a file server's hiccup: the file is tried once.
  EXPECT_EQ(disks.faulty.quick_patience().waited(), std::chrono::milliseconds(0));
}

constexpr long long THREE_GB = 3'221'225'472;

TEST(FileLimits, AFileLargerThanAnyInputIsSkippedUnreadAndNamedWithItsSize) {
  const std::string reason =
      "it has 3221225472 bytes; files of more than 268435456 bytes (256 MiB) are not read";
  for (const bool lodas : {false, true}) {
    SCOPED_TRACE(lodas ? "LODAS" : "Agenda");
    const Input& input = lodas ? LODAS_INPUT : AGENDA_INPUT;
    Disks disks;
    disks.faulty.fail(FaultyDisk::Call::Read, input.odd_name, system::too_large_to_read(THREE_GB),
                      FaultyDisk::ALWAYS);
    if (lodas) {
      expect_skipped<DatevLodas>(disks, input, reason);
    } else {
      expect_skipped<Agenda>(disks, input, reason);
    }
  }
}

TEST(FileLimits, AFileThatDoesNotFitInMemoryIsSkippedAndNamed) {
  for (const bool lodas : {false, true}) {
    SCOPED_TRACE(lodas ? "LODAS" : "Agenda");
    const Input& input = lodas ? LODAS_INPUT : AGENDA_INPUT;
    Disks disks;
    disks.faulty.throw_on_read(input.odd_name, std::make_exception_ptr(std::bad_alloc()),
                               FaultyDisk::ALWAYS);
    if (lodas) {
      expect_skipped<DatevLodas>(disks, input, "there was not enough memory to read it");
    } else {
      expect_skipped<Agenda>(disks, input, "there was not enough memory to read it");
    }
  }
}

// Any other exception is no fault of the file: reading ends, and the pass
// fails with the reason, which the tool reports as it reports any failure.
// What was logged before stays; nothing is written.
TEST(FileLimits, AFaultOnAReadingThreadEndsTheReadingPassWithItsReason) {
  for (const bool lodas : {false, true}) {
    SCOPED_TRACE(lodas ? "LODAS" : "Agenda");
    const Input& input = lodas ? LODAS_INPUT : AGENDA_INPUT;
    Disks disks;
    disks.faulty.throw_on_read(
        input.odd_name, std::make_exception_ptr(std::logic_error("read-ahead slots overrun")),
        FaultyDisk::ALWAYS);
    const Outcome run =
        lodas ? convert<DatevLodas>(disks, input, true) : convert<Agenda>(disks, input, true);
    ASSERT_FALSE(run.read);
    EXPECT_EQ(run.read.error().kind(), FormatError::Kind::ReadingFailed);
    EXPECT_EQ(run.read.error().display(), "Reading files failed: read-ahead slots overrun");
    EXPECT_EQ(run.outputs, (std::map<std::string, std::string>{}));
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.front(), "#### Reading files:");
    for (const auto& line : run.log) {
      EXPECT_FALSE(line.starts_with("Reading files finished")) << line;
      EXPECT_FALSE(line.starts_with("    Error")) << line;
    }
  }
}

}  // namespace
}  // namespace common::formats
