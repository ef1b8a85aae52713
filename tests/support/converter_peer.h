// What tests set inside a format converter that only a reading pass sets in
// a run, so that a writing pass can be tried without one.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/formats/converter.h"

namespace common::formats {

struct FormatConverterTestPeer {
  // The output extension as a reading pass leaves it: that of the last file
  // it added, or nothing.
  template <typename Converter>
  static void set_file_extension(Converter& converter, std::optional<std::string> extension) {
    converter.file_extension_ = std::move(extension);
  }
};

}  // namespace common::formats
