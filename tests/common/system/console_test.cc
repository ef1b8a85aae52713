/*
 * Checks the decision to hold a console window open on facts passed in as plain values, so no case
 * needs a real console, and pins the prompt's exact text and the time limit.
 */
#include "common/system/console.h"

#include <gtest/gtest.h>

namespace common::system::console {
namespace {

TEST(ConsolePause, OnlyAVisibleConsoleOfItsOwnWithNothingRedirected) {
  const struct {
    const char* situation;
    // Fields a case leaves out keep their defaults: the scheduled task differs from the
    // double-click only in not setting window_visible.
    ConsoleFacts facts;
    // True only in the first case; the command prompt, hidden and redirected cases each change one
    // fact of it, so each condition is tested alone.
    bool pause;
  } cases[] = {
      {"double-click", {.attached_processes = 1, .window_visible = true}, true},
      {"command prompt", {.attached_processes = 2, .window_visible = true}, false},
      {"script in a prompt", {.attached_processes = 3, .window_visible = true}, false},
      {"hidden console of a scheduled task", {.attached_processes = 1}, false},
      {"double-click, output redirected",
       {.attached_processes = 1, .window_visible = true, .streams_redirected = true},
       false},
      {"no console at all", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_pause(c.facts), c.pause) << c.situation;
}

TEST(ConsolePause, AsksForEnterInOneLine) {
  // The line break belongs to the constant, so code that prints it need not add one.
  EXPECT_EQ(PAUSE_PROMPT, "Press Enter to close this window.\n");
  EXPECT_EQ(PAUSE_LIMIT, std::chrono::seconds(60));
}

}  // namespace
}  // namespace common::system::console
