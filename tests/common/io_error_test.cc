/*
 * Checks, through two tables of cases, how an IoError turns into its two texts and how an
 * operating system error number maps to an ErrorKind while the number itself stays readable.
 */
#include "common/io_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(IoError, RendersEachForm) {
  const struct {
    IoError error;
    // Raw string literals keep backslashes, so the last case expects the debug text to escape the
    // quotes around D: while the display text shows them bare.
    std::string display;
    std::string debug;
  } cases[] = {
      {IoError::from_os(ENOENT), "No such file or directory (os error 2)",
       R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {IoError::from_os(EACCES), "Permission denied (os error 13)",
       R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
      {IoError::from_os(EISDIR), "Is a directory (os error 21)",
       R"(Os { code: 21, kind: IsADirectory, message: "Is a directory" })"},
      {IoError::with_message(ErrorKind::InvalidData, "stream did not contain valid UTF-8"),
       "stream did not contain valid UTF-8",
       R"(Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })"},
      {IoError::of_kind(ErrorKind::NotFound), "entity not found", "Kind(NotFound)"},
      {IoError::custom(ErrorKind::Other, "disk \"D:\" gone"), "disk \"D:\" gone",
       R"(Custom { kind: Other, error: "disk \"D:\" gone" })"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every form that differs.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(IoError, NamesTheKindOfCommonOsErrors) {
  const struct {
    int code;
    // Several numbers may share a kind, as EACCES and EPERM do, and EPROTO expects Uncategorized.
    ErrorKind kind;
  } cases[] = {
      {ENOENT, ErrorKind::NotFound},         {EACCES, ErrorKind::PermissionDenied},
      {EPERM, ErrorKind::PermissionDenied},  {EEXIST, ErrorKind::AlreadyExists},
      {ENOTDIR, ErrorKind::NotADirectory},   {ENOSPC, ErrorKind::StorageFull},
      {EFBIG, ErrorKind::FileTooLarge},      {EROFS, ErrorKind::ReadOnlyFilesystem},
      {ELOOP, ErrorKind::FilesystemLoop},    {EPROTO, ErrorKind::Uncategorized},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IoError::from_os(c.code).kind(), c.kind) << c.code;
    // The kind alone cannot give the number back, so it must survive even for Uncategorized.
    EXPECT_EQ(IoError::from_os(c.code).os_code(), c.code);
  }
}

}  // namespace
}  // namespace common
