#include "app/cli/suggest.h"

#include <gtest/gtest.h>

namespace jss::app {
namespace {

TEST(SuggestTest, EditDistanceCountsCharacters) {
  EXPECT_EQ(EditDistance("", ""), 0u);
  EXPECT_EQ(EditDistance("abc", ""), 3u);
  EXPECT_EQ(EditDistance("send-email", "sendemail"), 1u);
  // Swapped neighbours count as two edits.
  EXPECT_EQ(EditDistance("--help", "--hlep"), 2u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
  // Cyrillic letters are two bytes each but one edit each.
  EXPECT_EQ(EditDistance("привет", "привед"), 1u);
}

TEST(SuggestTest, CloseCandidates) {
  const std::vector<std::string> commands = {"process-users", "send-email"};
  struct Case {
    std::string typed;
    std::string expected;
  };
  // Two edits are still close, three are not. "proc" is nine edits away but qualifies as a prefix,
  // and the empty word is a prefix of both commands.
  const Case cases[] = {
      {"proc", "m, did you mean \"process-users\"?"},          // prefix
      {"process-user", "m, did you mean \"process-users\"?"},  // one deletion
      {"prucess-usrs", "m, did you mean \"process-users\"?"},  // two edits
      {"prxcess-uxrs", "m"},                                   // three edits
      {"", "m, did you mean one of \"process-users\", \"send-email\"?"},
      {"zzz", "m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithSuggestion("m", c.typed, commands), c.expected) << c.typed;
  }
  EXPECT_EQ(WithSuggestion("m", "x", {}), "m");
}

}  // namespace
}  // namespace jss::app
