// Double-quoted text with backslash escapes, as the tool's messages show
// values that may hold anything: a path in a settings error, an option
// value in a command-line error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jss::tools::text {

// Printable characters stand as they are; `"` and `\` get a backslash;
// \a \b \f \n \r \t \v for those controls; other non-printable characters
// as \xNN (below U+0080 or an invalid byte), \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view s);

// A peer's text as it may reach the console and the logs: line feeds and
// tabs stand, every other control character (ESC of a terminal sequence,
// CR, C1 controls) and invalid bytes are escaped as in Quote, and a text
// longer than `max_bytes` is cut at a character's end, followed by
// " ... (N bytes left out)".
inline constexpr size_t kMaxShownBytes = 64 << 10;
std::string ShownText(std::string_view s, size_t max_bytes = kMaxShownBytes);

}  // namespace jss::tools::text
