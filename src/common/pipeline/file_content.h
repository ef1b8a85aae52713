// An input file's bytes as the formats receive them.
#pragma once

#include <expected>
#include <string_view>

#include "common/system/io_error.h"

namespace common::pipeline {

// An input file's bytes, or why they could not be read.
using FileContent = std::expected<std::string_view, system::IoError>;

}  // namespace common::pipeline
