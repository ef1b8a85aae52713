#include "support/replace_file.h"

#include <span>

#include "common/pipeline/output_file.h"

namespace test_support {

std::expected<void, common::system::IoError> replace_file(
    const std::filesystem::path& target, std::initializer_list<std::string_view> parts,
    common::pipeline::Disk& disk) {
  common::pipeline::FileReplacer replacer(disk);
  const std::span<const std::string_view> bytes(parts.begin(), parts.size());
  if (auto staged = replacer.stage(target, bytes); !staged) return staged;
  if (auto committed = replacer.commit_next(); !committed) return committed;
  return replacer.sync_folders();
}

}  // namespace test_support
