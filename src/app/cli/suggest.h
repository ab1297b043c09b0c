// "Did you mean" suggestions for mistyped command words and options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jss::app {

// Number of single-character insertions, deletions and substitutions that
// turn `a` into `b`, counting characters, not bytes.
size_t EditDistance(std::string_view a, std::string_view b);

// `message` with a suggestion appended when candidates are close to what
// was typed: a candidate is close when it begins with `typed` or is at most
// two edits away. One close candidate gives `<message>, did you mean "x"?`,
// several `<message>, did you mean one of "x", "y"?` (in candidate order).
std::string WithSuggestion(std::string message, std::string_view typed,
                           const std::vector<std::string>& candidates);

}  // namespace jss::app
