// Storage for many small texts that live as long as the arena: one
// allocation per block instead of one per text.
#pragma once

#include <string_view>
#include <vector>

#include "tools/files/files.h"

namespace jss::tools::csv {

class TextArena {
 public:
  // Stores a, sep and b one after another; the view stays valid while the
  // arena lives.
  std::string_view Concat(std::string_view a, char sep, std::string_view b);

 private:
  static constexpr size_t kBlockSize = 2 << 20;  // one huge page
  std::vector<files::Bytes> blocks_;
};

}  // namespace jss::tools::csv
