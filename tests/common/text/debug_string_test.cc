#include "common/text/debug_string.h"

#include <gtest/gtest.h>

namespace common::text {
namespace {

TEST(DebugQuoted, EscapesWhatIsNotPlainlyPrintable) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"Bewegungsdaten", R"("Bewegungsdaten")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\tb\r\nc", R"("a\tb\r\nc")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7F", R"("del\u{7f}")"},
      {"it's Müller, Straße", R"("it's Müller, Straße")"},
      {"e\xCC\x81", R"("e\u{301}")"},  // combining acute accent
      {"no\xC2\xA0"
       "break",
       R"("no\u{a0}break")"},                     // no-break space
      {"zw\xE2\x80\x8Bsp", R"("zw\u{200b}sp")"},  // zero-width space (format)
      {"\xE2\x82\xAC 5", R"("€ 5")"},
      {"M\xFC"
       "ller",
       R"("M\x{fc}ller")"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace common::text
