// Lists written as one text, such as groups or addresses separated by ",".
#pragma once

#include <string_view>
#include <vector>

namespace jss::tools::text {

// The pieces of `text` between each `separator`, in order and unchanged:
// nothing trimmed, empty pieces kept ("" gives one empty piece, "a," two).
inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace jss::tools::text
