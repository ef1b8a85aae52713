#include "common/pipeline/hash_set.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::pipeline {

namespace {

constexpr unsigned first_slots(std::uint32_t count) { return (1u << count) - 1; }

}  // namespace

HashSet::~HashSet() { std::free(buckets_); }

inline unsigned HashSet::matches_in(const Bucket& bucket, std::uint32_t key) {
  static_assert(SLOTS == 10);
#if defined(__SSE2__)
  // Four keys at a time; the third load takes the last two keys and two
  // numbers, whose bits are dropped.
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
  const auto* keys = reinterpret_cast<const __m128i*>(bucket.keys);
  const auto mask = [&](int i) {
    return static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(keys + i), wanted))));
  };
  return (mask(0) | mask(1) << 4 | mask(2) << 8) & first_slots(SLOTS);
#else
  unsigned matches = 0;
  for (std::size_t slot = 0; slot < SLOTS; ++slot) {
    matches |= static_cast<unsigned>(bucket.keys[slot] == key) << slot;
  }
  return matches;
#endif
}

inline std::size_t HashSet::home_of(std::uint32_t key) const {
  // The key mixed, then scaled to the homes: the larger the table, the
  // further up a key's home.
  const std::uint32_t mixed = key * 0x9E3779B1u;
  return static_cast<std::size_t>((std::uint64_t{mixed} * homes_) >> 32);
}

inline HashSet::Search HashSet::search(std::uint32_t key) const {
  const std::size_t count = bucket_count();
  for (std::size_t index = home_of(key); index < count; ++index) {
    const Bucket& bucket = buckets_[index];
    const unsigned matches = matches_in(bucket, key) & first_slots(bucket.used);
    if (matches != 0) return {index, static_cast<std::size_t>(std::countr_zero(matches))};
    if (bucket.used < SLOTS) return {index, SLOTS};
  }
  return {count, SLOTS};
}

inline bool HashSet::place(Entry entry, std::size_t home) {
  const std::size_t count = bucket_count();
  for (std::size_t index = home; index < count; ++index) {
    Bucket& bucket = buckets_[index];
    if (bucket.used == SLOTS) continue;
    bucket.keys[bucket.used] = entry.key;
    bucket.numbers[bucket.used] = entry.number;
    ++bucket.used;
    return true;
  }
  return false;
}

std::optional<std::uint32_t> HashSet::find(std::uint64_t hash) const {
  const Search found = search(key_of(hash));
  if (found.slot == SLOTS) return std::nullopt;
  return buckets_[found.bucket].numbers[found.slot];
}

template <typename Found>
void HashSet::insert_each(std::span<const std::uint64_t> hashes, std::uint32_t number,
                          Found&& found) {
  reserve_more(hashes.size());
  const auto prefetch = [&](std::size_t index) {
    if (index < hashes.size()) __builtin_prefetch(buckets_ + home_of(key_of(hashes[index])));
  };
  for (std::size_t index = 0; index < LOOK_AHEAD; ++index) prefetch(index);
  const auto stored = static_cast<std::uint16_t>(std::min(number, MAX_NUMBER));
  for (std::size_t index = 0; index < hashes.size(); ++index) {
    prefetch(index + LOOK_AHEAD);
    const std::uint32_t key = key_of(hashes[index]);
    const Search place_found = search(key);
    if (place_found.slot < SLOTS) {
      found(buckets_[place_found.bucket].numbers[place_found.slot]);
      continue;
    }
    if (place_found.bucket < bucket_count()) {
      Bucket& bucket = buckets_[place_found.bucket];
      bucket.keys[bucket.used] = key;
      bucket.numbers[bucket.used] = stored;
      ++bucket.used;
    } else {
      // No room before the end: rare, and then the table grows early.
      do {
        grow();
      } while (!place({key, stored}, home_of(key)));
    }
    ++size_;
  }
}

std::optional<std::uint32_t> HashSet::find_or_insert(std::uint64_t hash, std::uint32_t number) {
  std::optional<std::uint32_t> earlier;
  insert_each(std::span(&hash, 1), number, [&](std::uint32_t found) { earlier = found; });
  return earlier;
}

void HashSet::find_or_insert_all(std::span<const std::uint64_t> hashes, std::uint32_t number,
                                 std::vector<std::uint32_t>& found) {
  insert_each(hashes, number, [&](std::uint32_t earlier) { found.push_back(earlier); });
}

void HashSet::reserve_more(std::size_t more) {
  while ((size_ + more) * 100 > SLOTS * homes_ * MAX_LOAD_PERCENT) grow();
}

void HashSet::grow() {
  const std::size_t old_count = bucket_count();
  homes_ = std::max(FIRST_HOMES, homes_ * GROWTH_PERCENT / 100);
  const std::size_t count = bucket_count();
  // A large block grows where it lies, its pages moved rather than copied,
  // so the table never stands twice in memory.
  auto* grown = static_cast<Bucket*>(std::realloc(buckets_, count * sizeof(Bucket)));
  if (grown == nullptr) throw std::bad_alloc();
  buckets_ = grown;
  std::memset(static_cast<void*>(buckets_ + old_count), 0, (count - old_count) * sizeof(Bucket));
  // Every home moved up. From the last bucket down, each bucket's keys go
  // to their new places, all at or above it, where every bucket is already
  // laid out anew; a key whose new home lies below its bucket waits until
  // all are laid out, as does one that finds no room before the end.
  std::vector<Entry> later;
  for (std::size_t index = old_count; index-- > 0;) {
    const Bucket old = buckets_[index];
    buckets_[index] = Bucket{};
    for (std::size_t slot = 0; slot < old.used; ++slot) {
      const Entry entry{old.keys[slot], old.numbers[slot]};
      const std::size_t home = home_of(entry.key);
      if (home < index || !place(entry, home)) later.push_back(entry);
    }
  }
  std::vector<Entry> homeless;
  for (const Entry& entry : later) {
    if (!place(entry, home_of(entry.key))) homeless.push_back(entry);
  }
  for (const Entry& entry : homeless) {
    while (!place(entry, home_of(entry.key))) grow();
  }
}

}  // namespace common::pipeline
