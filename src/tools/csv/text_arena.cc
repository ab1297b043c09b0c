/*
 * Appends joined texts to the last of a list of blocks and hands out views into it; earlier blocks
 * are not searched again for leftover room.
 */
#include "tools/csv/text_arena.h"

#include <cstring>

namespace jss::tools::csv {

std::string_view TextArena::Concat(std::string_view a, char sep, std::string_view b) {
  const size_t n = a.size() + 1 + b.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < n) {
    // A text over kBlockSize gets a block of exactly its size.
    blocks_.emplace_back(n > kBlockSize ? n : kBlockSize);
  }
  files::Bytes& block = blocks_.back();
  char* p = block.data() + block.size();
  // A missing column is an empty view without storage.
  if (!a.empty()) std::memcpy(p, a.data(), a.size());
  p[a.size()] = sep;
  if (!b.empty()) std::memcpy(p + a.size() + 1, b.data(), b.size());
  block.set_size(block.size() + n);
  return std::string_view(p, n);
}

}  // namespace jss::tools::csv
