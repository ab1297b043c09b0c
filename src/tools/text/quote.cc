#include "tools/text/quote.h"

#include "tools/text/utf8.h"

namespace jss::tools::text {
namespace {

void AppendHex(std::string& out, unsigned long value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    const std::string_view raw = s.substr(i, d.size);
    i += d.size;
    if (!d.valid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(raw[0]), 2);
      continue;
    }
    const char32_t r = d.rune;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out += raw;
    } else if (r == '\a') {
      out += "\\a";
    } else if (r == '\b') {
      out += "\\b";
    } else if (r == '\f') {
      out += "\\f";
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\v') {
      out += "\\v";
    } else if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      AppendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(out, r, 4);
    } else {
      out += "\\U";
      AppendHex(out, r, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace jss::tools::text
