// An operating-system I/O failure carried as a value, in the two forms a
// payroll office may see it: a numbered OS error, or a kind with a message of
// its own. Renders a short display text and a diagnostic form that names the
// kind, e.g. Os { code: 2, kind: NotFound, message: "No such file or directory" }.
// For a numbered OS error the diagnostic form names the kind the system's
// code has, also where the tool knows more of the failure (held()).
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
  // A failure of `kind` that no OS code stands behind, told in `message`.
  static IoError with_message(ErrorKind kind, std::string message);
  // The system's error `code` where the tool knows that another program
  // holds the file: of kind FileHeld, and shown as from_os(code) is.
  static IoError held(int code);

  ErrorKind kind() const { return kind_; }
  // Zero unless the error came from the OS.
  int os_code() const { return code_; }

  std::string display() const;
  std::string debug() const;

 private:
  enum class Form { Os, Message };
  IoError(Form form, ErrorKind kind, int code, std::string message);

  Form form_;
  ErrorKind kind_;
  int code_;
  std::string message_;
};

}  // namespace common::system
