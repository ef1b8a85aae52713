#include "common/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace common::text {

namespace {

// The match-data blocks of all threads, freed when the process ends.
class MatchDataBlocks {
 public:
  ~MatchDataBlocks() {
    for (pcre2_match_data* block : blocks_) pcre2_match_data_free(block);
  }
  pcre2_match_data* make() {
    pcre2_match_data* block = pcre2_match_data_create(Regex::MAX_GROUPS, nullptr);
    if (block == nullptr) throw std::bad_alloc();
    std::lock_guard lock(mutex_);
    blocks_.push_back(block);
    return block;
  }

 private:
  std::mutex mutex_;
  std::vector<pcre2_match_data*> blocks_;
};

// One match-data block per thread, reused by every search. The thread-local
// value is a plain pointer: the Windows runtime frees a thread's storage
// before it runs the destructors of its thread-local objects, so a block
// freed by one would crash every reading thread as it ends.
pcre2_match_data* thread_match_data() {
  static MatchDataBlocks blocks;
  thread_local pcre2_match_data* block = nullptr;
  if (block == nullptr) block = blocks.make();
  return block;
}

}  // namespace

Regex::Regex(std::string_view pattern, Subject subject) : subject_(subject) {
  uint32_t options = PCRE2_UTF;
  if (subject == Subject::AnyBytes) options |= PCRE2_MATCH_INVALID_UTF;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                        &error, &offset, nullptr);
  if (code_ == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("pattern " + std::string(pattern) + " does not compile at " +
                           std::to_string(offset) + ": " + reinterpret_cast<const char*>(message));
  }
  // Without JIT support the interpreter serves, only slower.
  jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
}

Regex::~Regex() { pcre2_code_free(code_); }

std::optional<Regex::Match> Regex::search(std::string_view text, std::size_t offset) const {
  pcre2_match_data* data = thread_match_data();
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The JIT entry skips the argument checks; none of them can fail here, and
  // a subject that may be ill-formed is handled by the compiled code itself.
  const int rc =
      jit_ ? pcre2_jit_match(code_, subject, text.size(), offset, 0, data, nullptr)
           : pcre2_match(code_, subject, text.size(), offset,
                         subject_ == Subject::ValidUtf8 ? PCRE2_NO_UTF_CHECK : 0, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    // The fixed patterns cannot hit a match limit; a silent "no match" here
    // would drop a payroll line, so this is treated as the bug it would be.
    throw std::runtime_error("pcre2_match failed with code " + std::to_string(rc));
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  Match match;
  match.start = ovector[0];
  match.end = ovector[1];
  const auto groups = static_cast<std::size_t>(rc == 0 ? MAX_GROUPS : std::min(rc, MAX_GROUPS));
  for (std::size_t i = 0; i < groups; ++i) {
    if (ovector[2 * i] != PCRE2_UNSET) {
      match.groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  return match;
}

}  // namespace common::text
