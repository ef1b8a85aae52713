#include "common/pipeline/group_map.h"

#include <cstddef>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/pipeline/line_list.h"
#include "support/line_list_lines.h"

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

// Memory that counts what it hands out, from the heap.
class CountingMemory final : public std::pmr::memory_resource {
 public:
  std::size_t bytes = 0;

 private:
  void* do_allocate(std::size_t size, std::size_t alignment) override {
    bytes += size;
    return std::pmr::new_delete_resource()->allocate(size, alignment);
  }
  void do_deallocate(void* p, std::size_t size, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(p, size, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

// Makes every request for the process's default memory fail while it lives.
class NoDefaultMemory {
 public:
  NoDefaultMemory() : previous_(std::pmr::set_default_resource(std::pmr::null_memory_resource())) {}
  ~NoDefaultMemory() { std::pmr::set_default_resource(previous_); }
  NoDefaultMemory(const NoDefaultMemory&) = delete;
  NoDefaultMemory& operator=(const NoDefaultMemory&) = delete;

 private:
  std::pmr::memory_resource* previous_;
};

// The lines a group gathers take their room from the memory the map was
// given (the converter's, given back at once when it goes), none of it from
// the process's default memory.
TEST(GroupMap, GroupsTakeTheirRoomFromTheMapsMemory) {
  CountingMemory memory;
  GroupMap<Header, LineList, Header::Hash> groups(&memory);
  const std::string line(10000, 'x');
  {
    const NoDefaultMemory none;
    for (const char* key : {"a", "b", "a"})
      groups.find_or_insert({key, ""}).first.second.push_back(line);
  }
  EXPECT_GE(memory.bytes, 3 * (line.size() + 2));
  ASSERT_NE(groups.find({"a", ""}), nullptr);
  EXPECT_EQ(test_support::lines_of(*groups.find({"a", ""})),
            (std::vector<std::string>{line, line}));
}

}  // namespace
}  // namespace common::pipeline
