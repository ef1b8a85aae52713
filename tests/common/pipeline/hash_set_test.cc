#include "common/pipeline/hash_set.h"

#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

namespace common::pipeline {
namespace {

TEST(HashSet, KeepsTheFirstNumberOfEachHash) {
  HashSet set;
  EXPECT_EQ(set.find(7), std::nullopt);
  EXPECT_EQ(set.find_or_insert(7, 1), std::nullopt);
  EXPECT_EQ(set.find_or_insert(7, 2), 1u);
  EXPECT_EQ(set.find(7), 1u);
  // Only the low 32 bits of a hash count, and a number past the largest is
  // kept as the largest.
  EXPECT_EQ(set.find_or_insert(7 + (std::uint64_t{1} << 32), 3), 1u);
  EXPECT_EQ(set.find_or_insert(8, 1'000'000), std::nullopt);
  EXPECT_EQ(set.find(8), HashSet::MAX_NUMBER);
  EXPECT_EQ(set.size(), 2u);
}

// Hundreds of thousands of hashes, a fifth of them met before, in runs as a
// file's records come: the set answers as a map of every key does, while
// it grows many times over.
TEST(HashSet, AnswersAsAMapWhileItGrows) {
  std::mt19937_64 draw(34);
  HashSet set;
  std::unordered_map<std::uint32_t, std::uint32_t> firsts;
  std::vector<std::uint64_t> hashes;
  for (std::uint32_t file = 0; file < 4000; ++file) {
    hashes.clear();
    for (int record = 0; record < 50; ++record) {
      hashes.push_back(draw() % 5 == 0 ? draw() % 20000 : draw());
    }
    std::vector<std::uint32_t> expected;
    for (const std::uint64_t hash : hashes) {
      const auto [first, added] = firsts.try_emplace(static_cast<std::uint32_t>(hash), file);
      if (!added) expected.push_back(first->second);
    }
    std::vector<std::uint32_t> found;
    set.find_or_insert_all(hashes, file, found);
    ASSERT_EQ(found, expected) << "file " << file;
  }
  EXPECT_EQ(set.size(), firsts.size());
  for (const auto& [key, file] : firsts) ASSERT_EQ(set.find(key), file);
}

}  // namespace
}  // namespace common::pipeline
