// What tests read inside a file history that its users never ask for.
#pragma once

#include <cstddef>

#include "common/pipeline/file_history.h"

namespace common::pipeline {

struct FileHistoryTestPeer {
  // Where the group of file `file` keeps its records, as add was told.
  static std::size_t anchor_of(const FileHistory& history, std::size_t file) {
    return history.files_[file].anchor;
  }
};

}  // namespace common::pipeline
