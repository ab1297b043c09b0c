#include "config/yaml_scalar.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace jss::config {
namespace {

constexpr std::string_view kLongTagPrefix = "tag:yaml.org,2002:";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whole-text integer in the forms YAML tools accept: optional sign, then
// decimal, 0x hex, 0o or leading-zero octal, 0b binary; "_" separators are
// ignored. Sets `overflow` when the digits are valid but out of range.
std::optional<int64_t> ParseInteger(std::string_view text, bool* overflow) {
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  std::string_view s = digits;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16, s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    base = 8, s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2, s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8, s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  bool too_big = false;
  for (char c : s) {
    int d;
    if (IsDigit(c)) {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    value = value * base + d;
    if (value > (static_cast<unsigned __int128>(1) << 64)) too_big = true, value = 0;
  }
  const unsigned __int128 limit =
      negative ? static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1
               : static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  if (too_big || value > limit) {
    *overflow = true;
    return std::nullopt;
  }
  if (negative) return static_cast<int64_t>(-static_cast<__int128>(value));
  return static_cast<int64_t>(value);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool LooksLikeFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// YYYY-M-D, optionally followed by a time of day.
bool LooksLikeTimestamp(std::string_view s) {
  if (s.size() < 8 || !IsDigit(s[0]) || !IsDigit(s[1]) || !IsDigit(s[2]) || !IsDigit(s[3]) ||
      s[4] != '-') {
    return false;
  }
  size_t i = 5, n = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++n;
  if (n < 1 || n > 2 || i >= s.size() || s[i] != '-') return false;
  ++i, n = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++n;
  if (n < 1 || n > 2) return false;
  return i == s.size() || s[i] == 'T' || s[i] == 't' || s[i] == ' ';
}

std::string ResolvePlain(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return "!!null";
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return "!!bool";
  }
  static constexpr std::string_view kSpecialFloats[] = {".inf",  ".Inf",  ".INF",  "+.inf",
                                                        "+.Inf", "+.INF", "-.inf", "-.Inf",
                                                        "-.INF", ".nan",  ".NaN",  ".NAN"};
  for (std::string_view f : kSpecialFloats) {
    if (s == f) return "!!float";
  }
  if (!IsDigit(s[0]) && s[0] != '+' && s[0] != '-' && s[0] != '.') return "!!str";
  if (LooksLikeTimestamp(s)) return "!!timestamp";
  bool overflow = false;
  if (ParseInteger(s, &overflow) || overflow) return "!!int";
  if (LooksLikeFloat(s)) return "!!float";
  return "!!str";
}

}  // namespace

std::string ShortTag(const yaml::Node& node) {
  if (node.kind == yaml::Node::Kind::kMapping) return "!!map";
  if (node.kind == yaml::Node::Kind::kSequence) return "!!seq";
  const std::string& tag = node.tag;
  if (node.plain) return ResolvePlain(node.value);
  if (tag == "!" || tag.empty()) return "!!str";
  if (tag.compare(0, kLongTagPrefix.size(), kLongTagPrefix) == 0) {
    return "!!" + tag.substr(kLongTagPrefix.size());
  }
  return tag;
}

bool IsNull(const yaml::Node& node) {
  return node.kind == yaml::Node::Kind::kScalar && ShortTag(node) == "!!null";
}

std::string DescribeValue(const yaml::Node& node) {
  const std::string tag = ShortTag(node);
  if (node.kind != yaml::Node::Kind::kScalar) return tag;
  std::string value = node.value;
  if (value.size() > 10) {
    size_t cut = 7;
    // Never show half a character.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value = value.substr(0, cut) + "...";
  }
  return tag + " `" + value + "`";
}

std::optional<bool> DecodeBool(const yaml::Node& node) {
  if (node.kind != yaml::Node::Kind::kScalar) return std::nullopt;
  const std::string tag = ShortTag(node);
  const std::string& s = node.value;
  if (tag == "!!bool") {
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    return std::nullopt;
  }
  // The older YAML words for booleans are still taken when the field is
  // known to be one, written plain or quoted, as the reference decoder does.
  if (tag == "!!str") {
    for (std::string_view word : {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"}) {
      if (s == word) return true;
    }
    for (std::string_view word : {"n", "N", "no", "No", "NO", "off", "Off", "OFF"}) {
      if (s == word) return false;
    }
  }
  return std::nullopt;
}

std::optional<int64_t> DecodeInt64(const yaml::Node& node) {
  if (node.kind != yaml::Node::Kind::kScalar) return std::nullopt;
  const std::string tag = ShortTag(node);
  const std::string& s = node.value;
  if (tag == "!!int") {
    bool overflow = false;
    return ParseInteger(s, &overflow);
  }
  if (tag == "!!float") {
    // As the reference decoder converts (Go on amd64): up to 2^63 the value
    // is cut to its whole part, and what does not fit becomes the smallest
    // integer; NaN and anything above 2^63 are refused.
    std::string text;
    for (char c : s) {
      if (c != '_') text += c;
    }
    double value = 0;
    if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::nullopt;
    if (text.ends_with(".inf") || text.ends_with(".Inf") || text.ends_with(".INF")) {
      value = text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
    } else {
      char* end = nullptr;
      value = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0') return std::nullopt;
    }
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(value) || value > kTwoTo63) return std::nullopt;
    if (value >= -kTwoTo63 && value < kTwoTo63) return static_cast<int64_t>(std::trunc(value));
    return INT64_MIN;
  }
  return std::nullopt;
}

std::optional<std::string> DecodeText(const yaml::Node& node) {
  if (node.kind != yaml::Node::Kind::kScalar) return std::nullopt;
  // Any scalar is text as written ("!!int 25" is "25"), but !!binary, which
  // is the bytes it encodes.
  if (ShortTag(node) == "!!binary") return DecodeBinary(node.value);
  return node.value;
}

std::optional<std::string> DecodeBinary(const std::string& text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned value = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      size_t digit = 0;
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
      } else if (pad || (digit = kAlphabet.find(c)) == std::string_view::npos) {
        return std::nullopt;
      }
      value = value << 6 | static_cast<unsigned>(digit);
    }
    out += static_cast<char>(value >> 16);
    if (pad < 2) out += static_cast<char>(value >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

std::optional<std::string> ExplicitTagConflict(const yaml::Node& node) {
  if (node.kind != yaml::Node::Kind::kScalar || node.plain) return std::nullopt;
  const std::string tag = ShortTag(node);
  if (tag == "!!binary") {
    if (!DecodeBinary(node.value)) return "!!binary value contains invalid base64 data";
    return std::nullopt;
  }
  if (tag != "!!bool" && tag != "!!int" && tag != "!!float" && tag != "!!null" &&
      tag != "!!timestamp") {
    return std::nullopt;
  }
  const std::string resolved = ResolvePlain(node.value);
  if (resolved == tag || (tag == "!!float" && resolved == "!!int")) return std::nullopt;
  return "cannot decode " + resolved + " `" + node.value + "` as a " + tag;
}

}  // namespace jss::config
