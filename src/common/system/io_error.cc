#include "common/system/io_error.h"

#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/system/os_error.h"
#include "common/text/debug_string.h"

namespace common::system {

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

IoError IoError::held(int code) { return IoError(Form::Os, ErrorKind::FileHeld, code, {}); }

std::string IoError::display() const {
  switch (form_) {
    case Form::Os: return fmt::format("{} (os error {})", os_error_text(code_), code_);
    case Form::Message: return message_;
  }
  return message_;
}

std::string IoError::debug() const {
  switch (form_) {
    case Form::Os:
      return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code_,
                         kind_name(kind_of_os_error(code_)),
                         text::debug_quoted(os_error_text(code_)));
    case Form::Message:
      return fmt::format("Error {{ kind: {}, message: {} }}", kind_name(kind_),
                         text::debug_quoted(message_));
  }
  return {};
}

}  // namespace common::system
