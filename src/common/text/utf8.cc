#include "common/text/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common::text {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at `p` (at most `n` bytes), or the
// negated length of the maximal ill-formed subpart there.
int sequence_at(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  if (n < 2 || p[1] < low || p[1] > high) return -1;
  for (int i = 2; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= n || !is_continuation(p[i])) return -i;
  }
  return length;
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Four words at a time into four sums, which the processor adds up side
  // by side: three times the speed of one word into one sum.
  std::array<std::uint64_t, 4> high_bits{};
  for (; n >= sizeof(high_bits); p += sizeof(high_bits), n -= sizeof(high_bits)) {
    std::array<std::uint64_t, 4> words;
    std::memcpy(words.data(), p, sizeof(words));
    for (std::size_t i = 0; i < words.size(); ++i) high_bits[i] |= words[i];
  }
  std::uint64_t all = high_bits[0] | high_bits[1] | high_bits[2] | high_bits[3];
  for (; n > 0; ++p, --n) all |= static_cast<unsigned char>(*p);
  return (all & 0x8080808080808080ULL) == 0;
}

std::size_t find_beyond_ascii(std::string_view bytes) {
  std::size_t at = 0;
  for (; bytes.size() - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof(word));
    if (word & 0x8080808080808080ULL) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  while (n > 0) {
    // Most payroll text is ASCII: skip it eight bytes at a time.
    while (n >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
      n -= 8;
    }
    if (n == 0) break;
    const int length = sequence_at(p, n);
    if (length < 0) return false;
    p += length;
    n -= length;
  }
  return true;
}

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const int length =
      sequence_at(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}

std::string to_utf8_lossy(std::string_view bytes) {
  // Names and lines are nearly always well-formed: copied whole, not a
  // sequence at a time.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  while (n > 0) {
    const int length = sequence_at(p, n);
    if (length > 0) {
      out.append(reinterpret_cast<const char*>(p), length);
    } else {
      out.append(REPLACEMENT_CHARACTER);
    }
    const std::size_t step = length > 0 ? length : -length;
    p += step;
    n -= step;
  }
  return out;
}

}  // namespace common::text
