// A compiled PCRE2 pattern in UTF mode, JIT-compiled where the platform allows.
// Patterns are fixed in the program: a pattern that does not compile is a bug
// and throws.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

typedef struct pcre2_real_code_8 pcre2_code_8;

namespace common::text {

// Word characters as the patterns of this tool mean them: letters of every
// script, combining marks, decimal digits, connector punctuation and the two
// join controls. PCRE2's own \w differs, so the class is spelled out; put it
// inside brackets. The ASCII members come first although the properties hold
// them too: PCRE2 then answers for them from a bitmap, which is most of what
// payroll text holds.
inline constexpr std::string_view WORD_CLASS =
    "a-zA-Z0-9_\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}";
// Any Unicode decimal digit.
inline constexpr std::string_view DIGIT_CLASS = "[0-9\\p{Nd}]";

class Regex {
 public:
  static constexpr int MAX_GROUPS = 4;

  enum class Subject {
    ValidUtf8,  // the caller has checked the subject; PCRE2 does not again
    AnyBytes,   // ill-formed UTF-8 may occur; it never matches a character
  };

  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    // Capture groups 0..MAX_GROUPS-1; an unset group is empty.
    std::array<std::string_view, MAX_GROUPS> groups;
  };

  Regex(std::string_view pattern, Subject subject);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost match at or after `offset`.
  std::optional<Match> search(std::string_view text, std::size_t offset = 0) const;
  bool matches(std::string_view text) const { return search(text).has_value(); }

 private:
  pcre2_code_8* code_;
  Subject subject_;
  bool jit_ = false;
};

}  // namespace common::text
