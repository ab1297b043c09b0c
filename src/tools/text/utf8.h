// Minimal UTF-8 helpers for byte strings that are expected, but not
// guaranteed, to hold UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jss::tools::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kReplacementChar for an invalid sequence
  size_t size;    // bytes consumed; 1 for an invalid sequence, 0 at the end
  bool valid;
};

// Decodes the character starting at byte `pos`. Overlong forms, surrogates
// and values above U+10FFFF are invalid.
DecodedRune DecodeRune(std::string_view s, size_t pos);

void AppendRune(std::string& out, char32_t rune);

// Number of characters, counting each invalid byte as one.
size_t RuneCount(std::string_view s);

// Whether a character is shown as itself in quoted text: letters, marks,
// numbers, punctuation, symbols and the ASCII blank; not controls, format
// characters, other spaces, separators or private-use characters.
bool IsPrint(char32_t rune);

// Whether a character has the Unicode White_Space property.
bool IsSpace(char32_t rune);

// `s` with every character in Unicode simple lower case ("ДА" -> "да");
// invalid bytes stay as they are.
std::string ToLower(std::string_view s);

// `s` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace jss::tools::text
