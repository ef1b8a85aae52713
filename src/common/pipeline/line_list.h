// The text lines gathered for one group, kept as they will be written: each
// line followed by CR LF, back to back in a few large blocks. Blocks are never
// moved or copied as the list grows, so a line is copied once on the way in
// and memory stays close to the size of the output.
//
// Blocks come from a memory resource. Many lists can share one that hands
// out large chunks and frees them all at once (the converter's group memory):
// giving back hundreds of separately mapped blocks one by one costs more at
// the end of a run than writing them did.
//
// As a group of records, a list keeps each line as a record, a file's lines
// from the byte where they start (an anchor is byte_size before them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "common/pipeline/group_records.h"

namespace common::pipeline {

inline constexpr std::string_view CRLF = "\r\n";

class LineList final : public GroupRecords {
 public:
  // `memory` must outlive the list.
  explicit LineList(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : memory_(memory) {}
  LineList(LineList&& other) noexcept;
  LineList& operator=(LineList&& other) noexcept;
  ~LineList();

  // `line` holds no line feed.
  void push_back(std::string_view line);
  // Appends `count` lines given as they are written: each ended by CR LF.
  void append_crlf_lines(std::string_view lines, std::size_t count);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes of the lines with their CR LF, all together.
  std::size_t byte_size() const { return byte_size_; }
  // Whether the bytes from `at` on (counted as byte_size counts) begin with
  // `bytes`.
  bool holds_at(std::size_t at, std::string_view bytes) const;
  // The lines with their CR LF, in blocks to be written one after the other.
  std::vector<std::string_view> blocks() const;

  std::size_t next_anchor() const override { return byte_size_; }
  // Whether `line` is a whole line from `anchor` + `offset` on.
  bool holds(std::size_t anchor, std::uint64_t offset, std::string_view line) const override;

 private:
  struct Block {
    char* data;
    std::size_t size;
    std::size_t capacity;
    std::string_view bytes() const { return {data, size}; }
  };

  static constexpr std::size_t FIRST_BLOCK = 4096;
  static constexpr std::size_t LARGEST_BLOCK = std::size_t{1} << 20;

  void release();
  // Room for `size` more bytes at the end of the last block, in a new block
  // where it has not got as much.
  char* make_room(std::size_t size);

  std::pmr::memory_resource* memory_;
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  std::size_t byte_size_ = 0;
};

}  // namespace common::pipeline
