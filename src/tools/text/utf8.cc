/*
 * Decodes and encodes UTF-8 by hand and builds counting, lower-casing and trimming on top.
 * DecodeRune is the base of every walk over a string: within the string it consumes at least one
 * byte even when the input is malformed, so loops that add its size always end. Bad input is
 * reported through `valid`, not by an exception.
 */
#include "tools/text/utf8.h"

#include <locale.h>
#include <wctype.h>

namespace jss::tools::text {

DecodedRune DecodeRune(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kReplacementChar, 0, false};
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t rune;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values
  // past U+10FFFF, so they fall through to the invalid case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementChar, 1, false};
  }
  // The sequence needs need + 1 bytes; one cut off by the end of the text is invalid.
  if (s.size() - pos <= need) return {kReplacementChar, 1, false};
  for (size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    // Only the lead byte is given up, so decoding resumes at the next byte and a good character
    // right after a broken one is kept.
    if ((b & 0xC0) != 0x80) return {kReplacementChar, 1, false};
    // Each continuation byte adds six bits: for D0 94, 0x10 << 6 is 0x400, and 0x14 makes it
    // U+0414.
    rune = (rune << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    return {kReplacementChar, 1, false};
  }
  return {rune, need + 1, true};
}

// Does not check `r`: a surrogate or a value above U+10FFFF would be written as invalid UTF-8.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).size) ++count;
  return count;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Works by exclusion: whatever is in no hidden range counts as printable, unassigned code points
// included.
bool IsPrint(char32_t r) {
  struct Range {
    char32_t lo, hi;
  };
  // Controls, format characters, spaces other than U+0020, separators,
  // private use and noncharacters.
  static constexpr Range kHidden[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},
      {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  for (const Range& range : kHidden) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return r <= 0x10FFFF;
}

std::string ToLower(std::string_view s) {
  // The case tables of glibc's C.UTF-8 locale, which every Debian system
  // has (libc-bin); without it only ASCII letters change.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    if (!d.valid) {
      // An invalid sequence is one byte long, so copying s[i] loses nothing.
      out += s[i];
    } else if (d.rune < 0x80) {
      // ASCII is mapped here and does not depend on the locale.
      out += static_cast<char>(d.rune >= 'A' && d.rune <= 'Z' ? d.rune + ('a' - 'A') : d.rune);
    } else {
      // Encoded anew, because the lower-case form may take a different number of bytes.
      AppendRune(out, utf8 ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(d.rune), utf8))
                           : d.rune);
    }
    i += d.size;
  }
  return out;
}

// Returns a view into `s`, so the result lives only as long as the text behind it. A text of
// nothing but white space gives an empty view. Invalid bytes are not white space and stop the
// trimming on either side.
std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    DecodedRune d = DecodeRune(s, begin);
    if (!d.valid || !IsSpace(d.rune)) break;
    begin += d.size;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    // Continuation bytes look like 10xxxxxx and a character has at most four bytes, so at most
    // three steps back are needed.
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    DecodedRune d = DecodeRune(s, start);
    // The character must end exactly at `end`. In "a \x80" the step back lands on the blank, whose
    // size 1 differs from the 2 bytes covered, so the stray byte and the blank before it stay.
    if (!d.valid || d.size != end - start || !IsSpace(d.rune)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace jss::tools::text
