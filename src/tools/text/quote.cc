/*
 * Escapes text one decoded character at a time. Both public functions walk the input with a byte
 * index that AppendQuoted moves forward, and both share its escaping rules; ShownText lets a few
 * characters through before they reach it and limits the length.
 */
#include "tools/text/quote.h"

#include "tools/text/utf8.h"

namespace jss::tools::text {
namespace {

void AppendHex(std::string& out, unsigned long value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Highest digit first, zero-padded: 0x1B with 2 digits gives '1' at shift 4, then 'b' at shift
  // 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The character of `s` at `i` as Quote shows it; `i` moves past it.
void AppendQuoted(std::string& out, std::string_view s, size_t& i) {
  const DecodedRune d = DecodeRune(s, i);
  const std::string_view raw = s.substr(i, d.size);
  i += d.size;
  // An invalid sequence consumes one byte, so each bad byte gets its own \xNN.
  if (!d.valid) {
    out += "\\x";
    AppendHex(out, static_cast<unsigned char>(raw[0]), 2);
    return;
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

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) AppendQuoted(out, s, i);
  out += '"';
  return out;
}

std::string ShownText(std::string_view s, size_t max_bytes) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const DecodedRune d = DecodeRune(s, i);
    // The limit counts input bytes, so the escaped output may be longer. With max_bytes = 5 and
    // three 2-byte letters, two are shown (i = 4), 4 + 2 > 5 ends the loop, and 2 bytes are
    // reported as left out.
    if (i + d.size > max_bytes) break;
    // Line feeds, tabs, quotes and backslashes are plain text here, not
    // inside quotes.
    if (d.valid && (d.rune == '\n' || d.rune == '\t' || d.rune == '"' || d.rune == '\\')) {
      out += static_cast<char>(d.rune);
      i += d.size;
      continue;
    }
    AppendQuoted(out, s, i);
  }
  if (i < s.size()) out += " ... (" + std::to_string(s.size() - i) + " bytes left out)";
  return out;
}

}  // namespace jss::tools::text
