// An operating-system I/O failure carried as a value, in the forms a payroll
// office may see it: a numbered OS error, a fixed message, a bare kind, or a
// wrapped error. Renders a short display text and a diagnostic form that names
// the kind, e.g. Os { code: 2, kind: NotFound, message: "No such file or directory" }.
#pragma once

#include <string>
#include <system_error>

#include "common/system/error_kind.h"

namespace common::system {

class IoError {
 public:
  // The error the system reported with `code`: errno on POSIX systems, a
  // Windows error code (GetLastError) on Windows.
  static IoError from_os(int code);
  // The error of the last failed system call (errno, or GetLastError).
  static IoError last_os_error();
  // The error of a C library call that set errno to `code`; on Windows it
  // becomes the matching Windows error, or keeps the C library's text.
  static IoError from_errno(int code);
  // An error code of the standard library, read by its category.
  static IoError from_error_code(const std::error_code& code);
  static IoError with_message(ErrorKind kind, std::string message);
  // Test hooks, named TEST_ so that no product code takes them: an error of
  // `kind` with no OS code, and one with a text of its own. The tools build
  // every error from the system's report or with with_message.
  static IoError TEST_of_kind(ErrorKind kind);
  static IoError TEST_custom(ErrorKind kind, std::string error);

  ErrorKind kind() const { return kind_; }
  // Zero unless the error came from the OS.
  int os_code() const { return code_; }

  std::string display() const;
  std::string debug() const;

 private:
  enum class Form { Os, Message, Kind, Custom };
  IoError(Form form, ErrorKind kind, int code, std::string message);

  Form form_;
  ErrorKind kind_;
  int code_;
  std::string message_;
};

}  // namespace common::system
