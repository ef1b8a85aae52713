// What the reading pass does with one file, on the calling thread and without
// a walk: prepare it and add it to the format's groups. For tests and fuzz
// targets that hand a format one file at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "common/formats/format_error.h"
#include "common/pipeline/file_content.h"
#include "common/system/files.h"

namespace test_support {

// Adds the contribution of the file at `path`, read as `content`, to the
// format's `entries`, or fails and adds nothing.
template <typename Format>
std::expected<void, common::formats::FormatError> parse_file(
    Format& format, const std::filesystem::path& path,
    const common::pipeline::FileContent& content) {
  return format.add_file(path, content, Format::prepare_file(path, content));
}

// Reads the file at `path` and parses it.
template <typename Format>
std::expected<void, common::formats::FormatError> parse_file(Format& format,
                                                             const std::filesystem::path& path) {
  std::string buffer;
  auto read = common::system::read_file(path, buffer);
  return parse_file(format, path,
                    read ? common::pipeline::FileContent(buffer) : std::unexpected(read.error()));
}

}  // namespace test_support
