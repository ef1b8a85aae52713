// A hash map from a converter's grouping key to the entries gathered for it.
// Groups are visited in the order of their first appearance, which makes logs
// and the order of written files the same from run to run.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace common::pipeline {

// A hash of two texts together, for keys made of two numbers.
inline std::size_t hash_pair(std::string_view first, std::string_view second) {
  const std::size_t h = std::hash<std::string_view>{}(first);
  return h ^ (std::hash<std::string_view>{}(second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class GroupMap {
 public:
  using Group = std::pair<Key, Value>;

  // The group stored under an equal key, or a new group holding `key` and an
  // empty value; the flag tells whether it is new. An existing group keeps the
  // key it was created with.
  std::pair<Group&, bool> find_or_insert(Key key) {
    const auto found = index_.find(key);
    if (found != index_.end()) return {groups_[found->second], false};
    index_.emplace(key, groups_.size());
    groups_.emplace_back(std::move(key), Value{});
    return {groups_.back(), true};
  }

  const Value* find(const Key& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &groups_[found->second].second;
  }

  std::size_t size() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  auto begin() const { return groups_.begin(); }
  auto end() const { return groups_.end(); }

 private:
  std::deque<Group> groups_;  // a deque keeps references stable while it grows
  std::unordered_map<Key, std::size_t, Hash> index_;
};

}  // namespace common::pipeline
