#include "common/system/io_error.h"

#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/system/os_error.h"
#include "common/text/debug_string.h"

namespace common::system {

namespace {

// The short description used when an error carries nothing but its kind.
std::string_view kind_description(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "entity not found";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::AlreadyExists: return "entity already exists";
    case ErrorKind::IsADirectory: return "is a directory";
    case ErrorKind::NotADirectory: return "not a directory";
    case ErrorKind::InvalidInput: return "invalid input parameter";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::StorageFull: return "no storage space";
    case ErrorKind::FileTooLarge: return "file too large";
    case ErrorKind::UnexpectedEof: return "unexpected end of file";
    case ErrorKind::OutOfMemory: return "out of memory";
    case ErrorKind::Interrupted: return "operation interrupted";
    default: return "other error";
  }
}

}  // namespace

IoError::IoError(Form form, ErrorKind kind, int code, std::string message)
    : form_(form), kind_(kind), code_(code), message_(std::move(message)) {}

IoError IoError::from_os(int code) { return IoError(Form::Os, kind_of_os_error(code), code, {}); }

IoError IoError::last_os_error() { return from_os(last_os_error_code()); }

IoError IoError::from_errno(int code) {
  if (const auto os_code = os_code_of_errno(code)) return from_os(*os_code);
  return with_message(kind_of_errno(code), std::strerror(code));
}

IoError IoError::from_error_code(const std::error_code& code) {
  if (code.category() == std::system_category()) return from_os(code.value());
  if (code.category() == std::generic_category()) return from_errno(code.value());
  return with_message(ErrorKind::Uncategorized, code.message());
}

IoError IoError::with_message(ErrorKind kind, std::string message) {
  return IoError(Form::Message, kind, 0, std::move(message));
}

IoError IoError::TEST_of_kind(ErrorKind kind) { return IoError(Form::Kind, kind, 0, {}); }

IoError IoError::TEST_custom(ErrorKind kind, std::string error) {
  return IoError(Form::Custom, kind, 0, std::move(error));
}

std::string IoError::display() const {
  switch (form_) {
    case Form::Os: return fmt::format("{} (os error {})", os_error_text(code_), code_);
    case Form::Message:
    case Form::Custom: return message_;
    case Form::Kind: return std::string(kind_description(kind_));
  }
  return message_;
}

std::string IoError::debug() const {
  const auto kind = kind_name(kind_);
  switch (form_) {
    case Form::Os:
      return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code_, kind,
                         text::debug_quoted(os_error_text(code_)));
    case Form::Message:
      return fmt::format("Error {{ kind: {}, message: {} }}", kind, text::debug_quoted(message_));
    case Form::Kind: return fmt::format("Kind({})", kind);
    case Form::Custom:
      return fmt::format("Custom {{ kind: {}, error: {} }}", kind, text::debug_quoted(message_));
  }
  return {};
}

}  // namespace common::system
