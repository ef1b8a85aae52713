// A hash map from a converter's grouping key, its entry header, to the group
// gathered for it. Groups are visited in the order of their first
// appearance, which makes logs and the order of written files the same from
// run to run.
#pragma once

#include <concepts>
#include <cstddef>
#include <deque>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace common::pipeline {

// A hash of two texts together, for keys made of two numbers.
inline std::size_t hash_pair(std::string_view first, std::string_view second) {
  const std::size_t h = std::hash<std::string_view>{}(first);
  return h ^ (std::hash<std::string_view>{}(second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

template <typename EntryHeader, typename Group, typename Hash = std::hash<EntryHeader>>
class GroupMap {
 public:
  // One entry header with its group.
  using KeyedGroup = std::pair<EntryHeader, Group>;

  // A group that takes a memory resource is made with `memory`, which must
  // outlive the map.
  explicit GroupMap(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : memory_(memory) {}

  // The group stored under an equal header, or a new one holding `header`
  // and an empty group; the flag tells whether it is new. An existing one
  // keeps the header it was created with.
  std::pair<KeyedGroup&, bool> find_or_insert(EntryHeader header) {
    const auto found = index_.find(header);
    if (found != index_.end()) return {groups_[found->second], false};
    index_.emplace(header, groups_.size());
    groups_.emplace_back(std::move(header), make_group());
    return {groups_.back(), true};
  }

  // The number of the group of `header`, in the order of first appearance.
  std::optional<std::size_t> index_of(const EntryHeader& header) const {
    const auto found = index_.find(header);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }
  const KeyedGroup& at(std::size_t index) const { return groups_[index]; }
  // A group to change in place; its key stays.
  Group& group_at(std::size_t index) { return groups_[index].second; }

  const Group* find(const EntryHeader& header) const {
    const auto found = index_.find(header);
    return found == index_.end() ? nullptr : &groups_[found->second].second;
  }

  std::size_t size() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  auto begin() const { return groups_.begin(); }
  auto end() const { return groups_.end(); }

 private:
  Group make_group() const {
    if constexpr (std::constructible_from<Group, std::pmr::memory_resource*>) {
      return Group(memory_);
    } else {
      return Group{};
    }
  }

  std::pmr::memory_resource* memory_;
  std::deque<KeyedGroup> groups_;  // a deque keeps references stable while it grows
  std::unordered_map<EntryHeader, std::size_t, Hash> index_;
};

}  // namespace common::pipeline
