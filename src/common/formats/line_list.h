// The text lines gathered for one group, kept as they will be written: each
// line followed by CR LF, back to back in a few large blocks. Blocks are never
// moved or copied as the list grows, so a line is copied once on the way in
// and memory stays close to the size of the output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common::formats {

inline constexpr std::string_view CRLF = "\r\n";

class LineList {
 public:
  // `line` holds no line feed.
  void push_back(std::string_view line);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The lines with their CR LF, in blocks to be written one after the other.
  std::vector<std::string_view> blocks() const;

  class Iterator {
   public:
    Iterator(const std::vector<std::string>* blocks, std::size_t block, std::size_t offset)
        : blocks_(blocks), block_(block), offset_(offset) {}
    std::string_view operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& other) const {
      return block_ == other.block_ && offset_ == other.offset_;
    }

   private:
    std::string_view rest() const { return std::string_view((*blocks_)[block_]).substr(offset_); }

    const std::vector<std::string>* blocks_;
    std::size_t block_;
    std::size_t offset_;
  };
  Iterator begin() const { return Iterator(&blocks_, 0, 0); }
  Iterator end() const { return Iterator(&blocks_, blocks_.size(), 0); }

 private:
  static constexpr std::size_t FIRST_BLOCK = 4096;
  static constexpr std::size_t LARGEST_BLOCK = std::size_t{1} << 20;

  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// The number of entries of a group: its number of lines.
inline std::size_t count_entries(const LineList& lines) { return lines.size(); }

}  // namespace common::formats
