#include "common/text/utf8.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace common::text {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"4711;U;;;8,0 plain ASCII, longer than eight bytes", true},
      {"Überstd;ÄÖÜäöüß", true},
      {"\xE2\x82\xAC euro sign", true},
      {"\xF0\x9F\x98\x80 four bytes", true},
      {"\xEF\xBB\xBF", true},  // a byte-order mark is text
      {"M\xFC"
       "ller",
       false},                      // Windows-1252 umlaut
      {"\xC0\xAF", false},          // overlong slash
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut off at the end
      {"abcdefgh\xE2\x82", false},  // cut off after the fast path
      {"\x80", false},              // lone continuation byte
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, TellsAsciiFromAnythingElse) {
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii("4711;U;01.11.2023;02.11.2023;16,0\r"));
  // A byte beyond ASCII at each place of texts of every length up to two
  // 32-byte steps and a bit: in each word of a step and in the bytes after
  // the last step.
  const std::string line =
      "4711;U;01.11.2023;02.11.2023;16,0;Urlaub;AU liegt vor;Antrag genehmigt;Lohnbuero";
  for (std::size_t size = 1; size <= line.size(); ++size) {
    EXPECT_TRUE(is_ascii(line.substr(0, size))) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed = line.substr(0, size);
      changed[at] = '\xFC';
      EXPECT_FALSE(is_ascii(changed)) << size << " " << at;
    }
  }
  EXPECT_FALSE(is_ascii("4711;Überstd;;;1,5"));
  EXPECT_FALSE(is_ascii("\x80"));
}

TEST(Utf8, FindsTheFirstByteBeyondAscii) {
  const std::string line = "4711;U;01.11.2023;02.11.2023;16,0;Urlaub";
  EXPECT_EQ(find_beyond_ascii(""), 0u);
  EXPECT_EQ(find_beyond_ascii(line), line.size());
  for (std::size_t at = 0; at < line.size(); ++at) {
    std::string changed = line;
    changed[at] = '\xC3';
    changed.back() = '\xFC';  // a later one changes nothing
    EXPECT_EQ(find_beyond_ascii(changed), at) << at;
    EXPECT_EQ(find_beyond_ascii(std::string_view(line).substr(0, at)), at) << at;
  }
}

TEST(Utf8, LossyConversionReplacesEachIllFormedPart) {
  EXPECT_EQ(to_utf8_lossy("Export_M\xFCller.csv"), "Export_M\xEF\xBF\xBDller.csv");
  EXPECT_EQ(to_utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // one maximal subpart
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("Übersicht"), "Übersicht");
}

}  // namespace
}  // namespace common::text
