// Windows: a file that another program holds fails each call of the files
// in one try, as a held file (ErrorKind::FileHeld) that the patient disk waits
// for; a file held with the sharing a call needs does not fail it, and a
// read-only import file or a folder in its place is refused, not held.
#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system/files.h"
#include "common/system/io_error.h"
#include "support/temp_dir.h"

namespace common::system {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// A file open for reading and writing while the object lives, with the
// sharing `share` allows.
class Holder {
 public:
  Holder(const fs::path& path, DWORD share)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// What a call did: nothing failed, or the failure's kind and code.
struct Outcome {
  bool failed = false;
  ErrorKind kind = ErrorKind::Other;
  int code = 0;
};

template <typename T>
Outcome outcome_of(const std::expected<T, IoError>& result) {
  if (result) return {};
  return {true, result.error().kind(), result.error().os_code()};
}

struct Call {
  const char* what;
  std::function<Outcome(const fs::path& held, const fs::path& dir)> make;
};

const std::vector<Call> CALLS{
    {"read",
     [](const fs::path& held, const fs::path&) {
       std::string buffer;
       return outcome_of(read_file(held, buffer));
     }},
    {"checked before it is replaced",
     [](const fs::path& held, const fs::path&) { return outcome_of(check_writable(held)); }},
    {"opened for writing",
     [](const fs::path& held, const fs::path&) {
       return outcome_of(WritableFile::create_or_truncate(held));
     }},
    {"renamed over",
     [](const fs::path& held, const fs::path& dir) {
       write_file(dir / "new.tmp", "new");
       return outcome_of(rename_over(dir / "new.tmp", held));
     }},
};

TEST(HeldFile, FailsEachCallOfTheFilesAsHeld) {
  for (const Call& call : CALLS) {
    SCOPED_TRACE(call.what);
    TempDir dir;
    const fs::path path = dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv";
    write_file(path, "earlier");
    const Holder holder(path, 0);
    ASSERT_TRUE(holder.holds());
    const Outcome outcome = call.make(path, dir.path());
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.kind, ErrorKind::FileHeld);
  }
}

// A spreadsheet program lets others read the file it shows: it is read as
// it was last saved.
TEST(HeldFile, OneOpenWithReadSharingIsRead) {
  TempDir dir;
  const fs::path path = dir / "Export_048274_11_2023.csv";
  write_file(path, "4711;U;;;8,0\r\n");
  const Holder spreadsheet(path, FILE_SHARE_READ);
  ASSERT_TRUE(spreadsheet.holds());
  std::string buffer;
  ASSERT_TRUE(read_file(path, buffer));
  EXPECT_EQ(buffer, "4711;U;;;8,0\r\n");
}

// An import file with the read-only attribute, or a folder at its name, is
// refused for good, not held: the refusal stands at once. (Wine lets a
// rename replace a read-only file, where Windows refuses it with "access
// denied"; check_writable refuses it first on both.)
TEST(HeldFile, AReadOnlyImportFileOrAFolderInItsPlaceIsRefusedNotHeld) {
  TempDir dir;
  const fs::path path = dir / "Fehlzeiten_Zusammenfassung_048274_11_2023.csv";
  write_file(path, "earlier");
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  const Outcome checked = outcome_of(check_writable(path));
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(checked.failed);
  EXPECT_EQ(checked.kind, ErrorKind::PermissionDenied);

  const fs::path folder = dir / "Fehlzeiten_Zusammenfassung_510042_11_2023.csv";
  fs::create_directory(folder);
  write_file(dir / "new.tmp", "new");
  const Outcome renamed = outcome_of(rename_over(dir / "new.tmp", folder));
  EXPECT_TRUE(renamed.failed);
  EXPECT_EQ(renamed.kind, ErrorKind::PermissionDenied);
}

}  // namespace
}  // namespace common::system
