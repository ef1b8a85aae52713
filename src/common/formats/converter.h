// A format's state and what the passes share of it: FormatConverter holds
// the gathered groups (`entries`) and the output extension, names the output
// files, and runs the reading pass that finds, reads and parses input files
// and the writing pass that writes one output file per group; each pass is
// defined in its own header (reading_pass.h, writing_pass.h), which a
// format's header includes. A format derives from
// FormatConverter<Self, EntryHeader, Group> and supplies what the concept
// Format (format.h) asks; both passes require it.
#pragma once

#include <cstddef>
#include <expected>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/formats/format.h"
#include "common/formats/format_error.h"
#include "common/pipeline/group_map.h"
#include "common/pipeline/walk_dir.h"
#include "common/system/patient_disk.h"

namespace common::formats {

// Tests reach into a converter through this peer, which only they define
// (tests/support/converter_peer.h).
struct FormatConverterTestPeer;

template <typename Self, typename EntryHeader, typename Group>
class FormatConverter {
  // Only the format itself is a FormatConverter of itself.
  friend Self;
  friend FormatConverterTestPeer;
  FormatConverter() = default;

  // Memory that groups may draw on (an Agenda group's lines), given back at
  // once when the converter goes. Declared ahead of `entries`, so that it
  // outlives every group.
  std::pmr::monotonic_buffer_resource group_memory_{std::size_t{1} << 20};

 public:
  using Entries = pipeline::GroupMap<EntryHeader, Group, typename EntryHeader::Hash>;

  // The groups gathered, in the order of their first file; what add_file
  // of the format appends to.
  const Entries& entries() const { return entries_; }
  // The output extension: that of the last file the reading pass added.
  const std::optional<std::string>& file_extension() const { return file_extension_; }

  // The reading pass (reading_pass.h): every candidate below the working
  // directory read, prepared and added in walk order; the output extension
  // is then that of the last file added. Fails only when the working
  // directory cannot be determined or listed, or when a reading thread
  // fails (ReadingFailed).
  //
  // clang-format 14 and 19 lay out a requires-clause differently; both
  // accept these two heads as written.
  // clang-format off
  std::expected<void, FormatError> read_files(system::PatientDisk& disk = system::patient_disk())
    requires Format<Self, EntryHeader, Group>;
  // The writing pass (writing_pass.h): one output file per group.
  std::expected<void, FormatError> write_files(
      system::PatientDisk& disk = system::patient_disk()) const
    requires Format<Self, EntryHeader, Group>;
  // clang-format on

  // "{OUTPUT_PREFIX}Zusammenfassung_{field}_{field}.{extension}", with
  // DEFAULT_EXTENSION when no input file set the extension.
  std::string output_file_name(const EntryHeader& header) const {
    const auto [first, second] = Self::output_name_fields(header);
    return fmt::format(
        "{}{}_{}_{}.{}", Self::OUTPUT_PREFIX, pipeline::OUTPUT_MARK, first, second,
        file_extension_ ? std::string_view(*file_extension_) : Self::DEFAULT_EXTENSION);
  }
  // Whether `file_name` has the form of output_file_name's names, with any
  // of the extensions an output may have.
  static bool is_output_file_name(std::string_view file_name) {
    const std::string start = fmt::format("{}{}_", Self::OUTPUT_PREFIX, pipeline::OUTPUT_MARK);
    if (!file_name.starts_with(start)) return false;
    const std::string_view rest = file_name.substr(start.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view fields = rest.substr(0, dot);
    const std::size_t between = fields.find('_');
    if (between == std::string_view::npos || between == 0 || between + 1 == fields.size()) {
      return false;
    }
    const std::string_view extension = rest.substr(dot);  // with its dot
    if (extension.substr(1) == Self::DEFAULT_EXTENSION) return true;
    for (const std::string_view own : Self::FILE_EXTENSIONS) {
      if (extension == own) return true;
    }
    return false;
  }

 private:
  // The format reaches these as a friend: add_file appends to `entries_`.
  Entries entries_{&group_memory_};
  std::optional<std::string> file_extension_;

  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace common::formats
