/*
 * Finds candidates close to a mistyped word and appends them to an error message. WithSuggestion
 * filters by prefix and length first and runs EditDistance only on what remains.
 */
#include "app/cli/suggest.h"

#include <algorithm>

#include "tools/text/quote.h"
#include "tools/text/utf8.h"

namespace jss::app {
namespace {

// One element per character, so a mistyped Cyrillic letter counts as one edit, not one per byte.
std::u32string Runes(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto d = tools::text::DecodeRune(s, i);
    out += d.rune;
    i += d.size;
  }
  return out;
}

}  // namespace

size_t EditDistance(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = Runes(a_text), b = Runes(b_text);
  // Keeps one row of the distance table: after round i, row[j] is the distance from the first i
  // characters of a to the first j of b. "hlep" and "help" end at 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string WithSuggestion(std::string message, std::string_view typed,
                           const std::vector<std::string>& candidates) {
  std::vector<std::string> close;
  const size_t typed_runes = tools::text::RuneCount(typed);
  for (const std::string& c : candidates) {
    // Lengths that differ by more than two rule the distance out without
    // computing it (a pasted paragraph need not cost a moment).
    const size_t runes = tools::text::RuneCount(c);
    // Subtracts the smaller from the larger, as unsigned values would wrap around otherwise.
    const bool near = (runes > typed_runes ? runes - typed_runes : typed_runes - runes) <= 2;
    // The prefix test ignores length, so "proc" finds "process-users" although nine characters are
    // missing.
    if (c.starts_with(typed) || (near && EditDistance(c, typed) <= 2)) {
      close.push_back(tools::text::Quote(c));
    }
  }
  if (close.size() == 1) return message + ", did you mean " + close[0] + "?";
  if (close.size() > 1) {
    message += ", did you mean one of ";
    for (size_t i = 0; i < close.size(); ++i) message += (i ? ", " : "") + close[i];
    message += "?";
  }
  return message;
}

}  // namespace jss::app
