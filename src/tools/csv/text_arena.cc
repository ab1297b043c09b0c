#include "tools/csv/text_arena.h"

#include <cstring>

namespace jss::tools::csv {

std::string_view TextArena::Concat(std::string_view a, char sep, std::string_view b) {
  const size_t n = a.size() + 1 + b.size();
  if (capacity_ - used_ < n) {
    capacity_ = n > kBlockSize ? n : kBlockSize;
    blocks_.push_back(std::make_unique<char[]>(capacity_));
    used_ = 0;
  }
  char* p = blocks_.back().get() + used_;
  std::memcpy(p, a.data(), a.size());
  p[a.size()] = sep;
  std::memcpy(p + a.size() + 1, b.data(), b.size());
  used_ += n;
  return std::string_view(p, n);
}

}  // namespace jss::tools::csv
