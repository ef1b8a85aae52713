#include "common/pipeline/group_map.h"

#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace common::pipeline {
namespace {

struct Header {
  std::string key;
  std::string rides_along;  // not part of the key, like a title line
  bool operator==(const Header& other) const { return key == other.key; }
  struct Hash {
    std::size_t operator()(const Header& header) const {
      return std::hash<std::string>{}(header.key);
    }
  };
};

TEST(GroupMap, KeepsGroupsInTheOrderOfTheirFirstHeaderAndTheFirstHeaderOfEach) {
  GroupMap<Header, std::vector<int>, Header::Hash> groups;
  const std::pair<const char*, int> added[] = {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}};
  for (const auto& [key, value] : added) {
    auto [group, is_new] =
        groups.find_or_insert({key, std::string("from ") + std::to_string(value)});
    EXPECT_EQ(is_new, group.second.empty());
    group.second.push_back(value);
  }
  std::vector<std::pair<std::string, std::vector<int>>> seen;
  for (const auto& [header, values] : groups) seen.emplace_back(header.rides_along, values);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<int>>>{
                      {"from 1", {1, 3}}, {"from 2", {2, 5}}, {"from 4", {4}}}));
  ASSERT_NE(groups.find({"a", ""}), nullptr);
  EXPECT_EQ(*groups.find({"a", ""}), (std::vector<int>{2, 5}));
  EXPECT_EQ(groups.find({"z", ""}), nullptr);
}

// A group that takes a memory resource draws on the map's.
TEST(GroupMap, MakesGroupsWithItsMemory) {
  std::pmr::monotonic_buffer_resource memory;
  GroupMap<Header, std::pmr::vector<int>, Header::Hash> groups(&memory);
  auto& group = groups.find_or_insert({"a", ""}).first.second;
  EXPECT_EQ(group.get_allocator().resource(), &memory);
}

}  // namespace
}  // namespace common::pipeline
