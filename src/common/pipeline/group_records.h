// What the reading pass knows of records for telling copies and repeats: a
// record a file brings, as its format found it on a reading thread, and a
// group that keeps records where they can be compared by bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common::pipeline {

// One record a file brings: its hash (hash_of_record, file_history.h),
// where its group will keep it counted from where the group keeps the
// file's first record, and its bytes as read.
struct Record {
  std::uint64_t hash = 0;
  std::uint64_t offset = 0;
  std::string_view bytes;
};

// A group of records, as the history asks it where two hashes meet. Each
// file's records hang from an anchor, a number of the group's own counting
// (a byte offset in an Agenda group, a file number in a LODAS group) from
// which their offsets count; an empty group anchors its first file at 0.
class GroupRecords {
 public:
  // Where the group will keep the records of the next file it takes.
  virtual std::size_t next_anchor() const = 0;
  // Whether the group holds `bytes` as the record at `offset` from `anchor`
  // on (an anchor that next_anchor gave for one of its files).
  virtual bool holds(std::size_t anchor, std::uint64_t offset, std::string_view bytes) const = 0;

 protected:
  ~GroupRecords() = default;
};

}  // namespace common::pipeline
