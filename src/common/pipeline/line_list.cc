/*
 * Gathers lines back to back in growing blocks and compares text with them by byte position. Both
 * ways of adding copy into space from make_room, which counts the bytes, while they count the
 * lines themselves. Positions run over used bytes only, so the unused tail of a block has none.
 */
#include "common/pipeline/line_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace common::pipeline {

LineList::LineList(LineList&& other) noexcept
    : memory_(other.memory_),
      blocks_(std::move(other.blocks_)),
      size_(other.size_),
      byte_size_(other.byte_size_) {
  other.blocks_.clear();
  other.size_ = 0;
  other.byte_size_ = 0;
}

LineList& LineList::operator=(LineList&& other) noexcept {
  if (this != &other) {
    // The old blocks must go back while memory_ still names the resource they came from.
    release();
    memory_ = other.memory_;
    blocks_ = std::move(other.blocks_);
    size_ = other.size_;
    byte_size_ = other.byte_size_;
    other.blocks_.clear();
    other.size_ = 0;
    other.byte_size_ = 0;
  }
  return *this;
}

LineList::~LineList() { release(); }

void LineList::release() {
  for (const Block& block : blocks_) memory_->deallocate(block.data, block.capacity, 1);
  blocks_.clear();
  size_ = 0;
  byte_size_ = 0;
}

char* LineList::make_room(std::size_t size) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < size) {
    // Halving FIRST_BLOCK makes the doubling below give 4096 for the first block, then 8192, up to
    // 1 MiB. A larger request gets a block of exactly its size.
    const std::size_t previous = blocks_.empty() ? FIRST_BLOCK / 2 : blocks_.back().capacity;
    const std::size_t capacity = std::max(std::min(2 * previous, LARGEST_BLOCK), size);
    blocks_.push_back({static_cast<char*>(memory_->allocate(capacity, 1)), 0, capacity});
  }
  Block& block = blocks_.back();
  char* room = block.data + block.size;
  block.size += size;
  byte_size_ += size;
  return room;
}

void LineList::push_back(std::string_view line) {
  char* room = make_room(line.size() + CRLF.size());
  std::memcpy(room, line.data(), line.size());
  std::memcpy(room + line.size(), CRLF.data(), CRLF.size());
  ++size_;
}

void LineList::append_crlf_lines(std::string_view lines, std::size_t count) {
  std::memcpy(make_room(lines.size()), lines.data(), lines.size());
  size_ += count;
}

bool LineList::holds_at(std::size_t at, std::string_view bytes) const {
  for (const Block& block : blocks_) {
    if (bytes.empty()) break;
    // With 4000 and 100 bytes used, position 4010 skips the first block and becomes 10 in the
    // second.
    if (at >= block.size) {
      at -= block.size;
      continue;
    }
    const std::string_view here = block.bytes().substr(at, bytes.size());
    if (!bytes.starts_with(here)) return false;
    bytes.remove_prefix(here.size());
    at = 0;
  }
  return bytes.empty();
}

bool LineList::holds(std::size_t anchor, std::uint64_t offset, std::string_view line) const {
  const std::uint64_t at = anchor + offset;
  // The CR LF must follow at once, so "ab" does not match a stored "abc".
  return at <= byte_size_ && holds_at(static_cast<std::size_t>(at), line) &&
         holds_at(static_cast<std::size_t>(at) + line.size(), CRLF);
}

std::vector<std::string_view> LineList::blocks() const {
  std::vector<std::string_view> views;
  views.reserve(blocks_.size());
  for (const Block& block : blocks_) views.push_back(block.bytes());
  return views;
}

}  // namespace common::pipeline
