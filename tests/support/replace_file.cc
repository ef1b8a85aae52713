#include "support/replace_file.h"

#include "common/pipeline/file_replacer.h"

namespace test_support {

std::expected<void, common::system::IoError> replace_file(
    const std::filesystem::path& target, std::initializer_list<std::string_view> parts,
    common::system::PatientDisk& disk) {
  common::pipeline::FileReplacer replacer(disk);
  const common::pipeline::GroupOutput output{{}, {parts.begin(), parts.end()}, 0};
  if (auto staged = replacer.stage(target, output, [&output] { return output; }); !staged) {
    return staged;
  }
  if (auto committed = replacer.commit_next(); !committed) return committed;
  return replacer.sync_folders();
}

}  // namespace test_support
