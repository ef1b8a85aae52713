// A set of hashes, each with a small number beside it (the file it came
// from), in one block of memory of about 8 bytes a hash: for the million
// lines of a large run no more memory than their 64-bit hashes alone would
// take, and no allocation per hash.
//
// A hash is kept as a 32-bit key, so two hashes that agree in those bits
// count as the same: a look-up compares about ten keys, so it takes a new
// record for one it holds with a chance of a few in a billion.
//
// The keys stand in buckets of one cache line. A key goes into the first
// free slot of its home bucket or, when that is full, of the next bucket
// with room; nothing is ever removed, so a look-up ends at the first bucket
// with a free slot, mostly its home bucket: one cache line, even when the
// table is nearly full. A key's home is its mixed value scaled to the
// number of home buckets, so when the table grows, every key's home moves
// up: the block is made larger where it lies, and the keys move up into
// the new room from the last bucket down, without a second table beside
// the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace common::pipeline {

class HashSet {
 public:
  // The largest number a hash can carry.
  static constexpr std::uint32_t MAX_NUMBER = 0xFFFF;

  HashSet() = default;
  HashSet(const HashSet&) = delete;
  HashSet& operator=(const HashSet&) = delete;
  ~HashSet();

  // The number stored with `hash`, if the set holds it; otherwise stores it
  // with `number` (at most MAX_NUMBER) and returns nothing.
  std::optional<std::uint32_t> find_or_insert(std::uint64_t hash, std::uint32_t number);
  // find_or_insert with each of `hashes` in turn, all with `number`; the
  // numbers found, one for each hash the set held, go to the end of
  // `found`. The home bucket of each is asked of memory LOOK_AHEAD hashes
  // before its turn: a table too large for the processor's cache answers a
  // run of look-ups so in a fraction of the time of one after the other.
  void find_or_insert_all(std::span<const std::uint64_t> hashes, std::uint32_t number,
                          std::vector<std::uint32_t>& found);
  // The number stored with `hash`, if the set holds it.
  std::optional<std::uint32_t> find(std::uint64_t hash) const;

  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t SLOTS = 10;
  // Look-ups in flight at once: about what a processor core keeps waiting
  // for memory; asking for all of a file's buckets at once measured slower.
  static constexpr std::size_t LOOK_AHEAD = 8;
  struct Bucket {
    std::uint32_t keys[SLOTS];
    std::uint16_t numbers[SLOTS];
    std::uint32_t used;  // slots taken, from the first on
  };
  static_assert(sizeof(Bucket) == 64);
  struct Entry {
    std::uint32_t key;
    std::uint16_t number;
  };

  // The table grows by 30 % once it is 90 % full: a look-up then reads
  // less than two buckets on average, and at least 69 % of the memory
  // holds keys. (Growing by half would move fewer keys and leave up to 40 %
  // empty.)
  static constexpr std::size_t MAX_LOAD_PERCENT = 90;
  static constexpr std::size_t GROWTH_PERCENT = 130;
  static constexpr std::size_t FIRST_HOMES = 4;
  // Buckets past the last home, for the keys whose homes are full up to
  // there; more than these make the table grow.
  static constexpr std::size_t SPARE_BUCKETS = 16;

  static std::uint32_t key_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
  // A bit for each slot of `bucket`, taken or not, that holds `key`.
  static unsigned matches_in(const Bucket& bucket, std::uint32_t key);
  std::size_t home_of(std::uint32_t key) const;
  std::size_t bucket_count() const { return homes_ == 0 ? 0 : homes_ + SPARE_BUCKETS; }
  // The bucket and slot holding `key`; else slot SLOTS and the first bucket
  // from its home with a free slot, or bucket_count() when none comes
  // before the end.
  struct Search {
    std::size_t bucket;
    std::size_t slot;
  };
  Search search(std::uint32_t key) const;
  // Puts an entry into the first bucket from `home` with room; false when
  // none comes before the end.
  bool place(Entry entry, std::size_t home);
  // Looks up each of `hashes`, calls `found` with the number of each the
  // set holds, and stores the others with `number`.
  template <typename Found>
  void insert_each(std::span<const std::uint64_t> hashes, std::uint32_t number, Found&& found);
  // Makes room for `more` keys. Keys move, so no bucket found before stays.
  void reserve_more(std::size_t more);
  void grow();

  Bucket* buckets_ = nullptr;  // from std::malloc, so that it can grow where it lies
  std::size_t homes_ = 0;
  std::size_t size_ = 0;
};

}  // namespace common::pipeline
