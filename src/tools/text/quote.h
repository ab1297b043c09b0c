// Double-quoted text with backslash escapes, as the tool's messages show
// values that may hold anything: a path in a settings error, an option
// value in a command-line error.
#pragma once

#include <string>
#include <string_view>

namespace jss::tools::text {

// Printable characters stand as they are; `"` and `\` get a backslash;
// \a \b \f \n \r \t \v for those controls; other non-printable characters
// as \xNN (below U+0080 or an invalid byte), \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view s);

}  // namespace jss::tools::text
