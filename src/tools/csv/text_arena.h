// Storage for many small texts that live as long as the arena: one
// allocation per block instead of one per text.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace jss::tools::csv {

class TextArena {
 public:
  // Stores a, sep and b one after another; the view stays valid while the
  // arena lives.
  std::string_view Concat(std::string_view a, char sep, std::string_view b);

 private:
  static constexpr size_t kBlockSize = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

}  // namespace jss::tools::csv
