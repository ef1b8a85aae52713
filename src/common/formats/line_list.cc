/*
 * Lines are appended to the last block or a new one, and the iterator finds them again by
 * searching for the line feed that ends each.
 */
#include "common/formats/line_list.h"

#include <algorithm>

namespace common::formats {

void LineList::push_back(std::string_view line) {
  const std::size_t needed = line.size() + CRLF.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < needed) {
    // Starting from half of FIRST_BLOCK makes the first reservation 4096 bytes; later ones double
    // up to 1 MiB. A longer line gets a block of its own size.
    const std::size_t previous = blocks_.empty() ? FIRST_BLOCK / 2 : blocks_.back().capacity();
    blocks_.emplace_back().reserve(std::max(std::min(2 * previous, LARGEST_BLOCK), needed));
  }
  std::string& block = blocks_.back();
  block.append(line);
  block.append(CRLF);
  ++size_;
}

std::vector<std::string_view> LineList::blocks() const {
  return std::vector<std::string_view>(blocks_.begin(), blocks_.end());
}

std::string_view LineList::Iterator::operator*() const {
  const std::string_view rest = this->rest();
  // An empty line is stored as CR LF: the line feed is found at 1, so the length is 0.
  return rest.substr(0, rest.find('\n') - 1);  // without its CR LF
}

LineList::Iterator& LineList::Iterator::operator++() {
  offset_ += rest().find('\n') + 1;
  // Stepping to offset 0 of the next block makes the last step equal end().
  if (offset_ == (*blocks_)[block_].size()) {
    ++block_;
    offset_ = 0;
  }
  return *this;
}

}  // namespace common::formats
