#include "common/system/io_error.h"
#include "common/system/os_error.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace common::system {
namespace {

TEST(IoError, RendersEachForm) {
  const struct {
    IoError error;
    std::string display;
    std::string debug;
  } cases[] = {
#ifndef _WIN32
      {IoError::from_os(ENOENT), "No such file or directory (os error 2)",
       R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {IoError::from_os(EACCES), "Permission denied (os error 13)",
       R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
      {IoError::from_os(EISDIR), "Is a directory (os error 21)",
       R"(Os { code: 21, kind: IsADirectory, message: "Is a directory" })"},
#endif
      {IoError::with_message(ErrorKind::InvalidData, "stream did not contain valid UTF-8"),
       "stream did not contain valid UTF-8",
       R"(Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// A file that another program holds is of a kind of its own, so that the
// patience tells it from a refusal, and reads to the clerk as the system's
// own error: the same text and the same diagnostic form.
TEST(IoError, AHeldFileIsOfItsOwnKindAndShownAsTheSystemsError) {
#ifdef _WIN32
  const int codes[] = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED};
#else
  const int codes[] = {EBUSY, EACCES};
#endif
  for (const int code : codes) {
    const IoError held = IoError::held(code);
    EXPECT_EQ(held.kind(), ErrorKind::FileHeld) << code;
    EXPECT_EQ(held.os_code(), code);
    EXPECT_EQ(held.display(), IoError::from_os(code).display());
    EXPECT_EQ(held.debug(), IoError::from_os(code).debug());
    EXPECT_NE(IoError::from_os(code).kind(), ErrorKind::FileHeld);
  }
}

// The system's own codes: errno values on POSIX systems, Windows error codes
// on Windows.
TEST(IoError, NamesTheKindOfCommonOsErrors) {
  const struct {
    int code;
    ErrorKind kind;
  } cases[] = {
#ifdef _WIN32
      {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
      {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
      {ERROR_ACCESS_DENIED, ErrorKind::PermissionDenied},
      {ERROR_SHARING_VIOLATION, ErrorKind::ResourceBusy},
      {ERROR_LOCK_VIOLATION, ErrorKind::ResourceBusy},
      {ERROR_FILE_EXISTS, ErrorKind::AlreadyExists},
      {ERROR_DISK_FULL, ErrorKind::StorageFull},
      {ERROR_WRITE_PROTECT, ErrorKind::ReadOnlyFilesystem},
      {ERROR_FILENAME_EXCED_RANGE, ErrorKind::InvalidFilename},
      {ERROR_INVALID_DATA, ErrorKind::Uncategorized},
#else
      {ENOENT, ErrorKind::NotFound},        {EACCES, ErrorKind::PermissionDenied},
      {EPERM, ErrorKind::PermissionDenied}, {EEXIST, ErrorKind::AlreadyExists},
      {ENOTDIR, ErrorKind::NotADirectory},  {ENOSPC, ErrorKind::StorageFull},
      {EFBIG, ErrorKind::FileTooLarge},     {EROFS, ErrorKind::ReadOnlyFilesystem},
      {ELOOP, ErrorKind::FilesystemLoop},   {EPROTO, ErrorKind::Uncategorized},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IoError::from_os(c.code).kind(), c.kind) << c.code;
    EXPECT_EQ(IoError::from_os(c.code).os_code(), c.code);
  }
}

// A C library errno value is never read as a Windows code: on Windows errno
// 13 (EACCES) is not Windows error 13 (invalid data).
TEST(IoError, TakesErrnoValuesAsWhatTheyMean) {
  const struct {
    int errno_value;
    int os_code;  // the system's code for the same failure
    ErrorKind kind;
  } cases[] = {
#ifdef _WIN32
      {ENOENT, ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
      {EACCES, ERROR_ACCESS_DENIED, ErrorKind::PermissionDenied},
      {EEXIST, ERROR_ALREADY_EXISTS, ErrorKind::AlreadyExists},
      {ENOSPC, ERROR_DISK_FULL, ErrorKind::StorageFull},
#else
      {ENOENT, ENOENT, ErrorKind::NotFound},
      {EACCES, EACCES, ErrorKind::PermissionDenied},
      {EEXIST, EEXIST, ErrorKind::AlreadyExists},
      {ENOSPC, ENOSPC, ErrorKind::StorageFull},
#endif
  };
  for (const auto& c : cases) {
    const IoError from_errno = IoError::from_errno(c.errno_value);
    EXPECT_EQ(from_errno.os_code(), c.os_code) << c.errno_value;
    EXPECT_EQ(from_errno.kind(), c.kind) << c.errno_value;
    EXPECT_EQ(from_errno.display(), IoError::from_os(c.os_code).display());
    const std::error_code generic(c.errno_value, std::generic_category());
    EXPECT_EQ(IoError::from_error_code(generic).debug(), from_errno.debug());
    const std::error_code system(c.os_code, std::system_category());
    EXPECT_EQ(IoError::from_error_code(system).debug(), from_errno.debug());
  }
#ifdef _WIN32
  // Without a Windows counterpart the C library's own text and kind remain.
  EXPECT_EQ(IoError::from_errno(EISDIR).debug(),
            R"(Error { kind: IsADirectory, message: "Is a directory" })");
#endif
}

TEST(IoError, ShowsTheSystemsTextWithoutALineBreak) {
#ifdef _WIN32
  const int codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION};
#else
  const int codes[] = {ENOENT, EACCES, EBUSY};
#endif
  for (const int code : codes) {
    const std::string text = os_error_text(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_EQ(IoError::from_os(code).display(), text + " (os error " + std::to_string(code) + ")");
  }
}

}  // namespace
}  // namespace common::system
