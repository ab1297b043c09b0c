#include "config/yaml_scalar.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace jss::config {
namespace {

constexpr std::string_view kLongTagPrefix = "tag:yaml.org,2002:";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string WithoutUnderscores(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

constexpr unsigned __int128 kTwoTo64 = static_cast<unsigned __int128>(1) << 64;

// An unsigned integer in `base`, or for base 0 in Go's syntax (0x, 0o, 0b,
// or a leading 0 for octal); nothing on a syntax error. Values from 2^64 up
// are 2^64.
std::optional<unsigned __int128> ParseMagnitude(std::string_view s, int base) {
  if (base == 0) {
    base = 10;
    if (s.size() >= 2 && s[0] == '0') {
      const char prefix = Lower(s[1]);
      if (prefix == 'x') {
        base = 16, s.remove_prefix(2);
      } else if (prefix == 'o') {
        base = 8, s.remove_prefix(2);
      } else if (prefix == 'b') {
        base = 2, s.remove_prefix(2);
      } else {
        base = 8, s.remove_prefix(1);
      }
    }
  }
  if (s.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (char c : s) {
    int digit = 0;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'f') {
      digit = Lower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > kTwoTo64) value = kTwoTo64;
  }
  return value;
}

// Go's strconv.ParseInt(s, base, 64): a sign, then the magnitude, in range.
std::optional<int64_t> ParseInt64(std::string_view s, int base = 0) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto magnitude = ParseMagnitude(s, base);
  if (!magnitude) return std::nullopt;
  constexpr unsigned __int128 kMin = static_cast<unsigned __int128>(1) << 63;
  if (negative) {
    if (*magnitude > kMin) return std::nullopt;
    return static_cast<int64_t>(-static_cast<__int128>(*magnitude));
  }
  if (*magnitude >= kMin) return std::nullopt;
  return static_cast<int64_t>(*magnitude);
}

// Go's strconv.ParseUint(s, base, 64): no sign.
std::optional<uint64_t> ParseUint64(std::string_view s, int base = 0) {
  auto magnitude = ParseMagnitude(s, base);
  if (!magnitude || *magnitude >= kTwoTo64) return std::nullopt;
  return static_cast<uint64_t>(*magnitude);
}

// A finite double of decimal text already known to be well formed; nothing
// when it is out of range (Go's ParseFloat refuses what rounds to infinity).
std::optional<double> ParseFinite(const std::string& s) {
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || std::isinf(value)) return std::nullopt;
  return value;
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

// A float written from its point (".5", ".5e3", ".5_0"), as Go's ParseFloat
// reads it: an underscore only between two digits.
std::optional<double> ParsePointFloat(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && (i == 0 || i + 1 == s.size() || !IsDigit(s[i - 1]) || !IsDigit(s[i + 1]))) {
      return std::nullopt;
    }
  }
  const std::string plain = WithoutUnderscores(s);
  if (plain.size() < 2 || plain[0] != '.' || !IsDigit(plain[1]) || !LooksLikeFloat(plain)) {
    return std::nullopt;
  }
  return ParseFinite(plain);
}

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// One of the reference decoder's timestamp forms, as Go's time.Parse reads
// them: 2006-1-2, 2006-1-2T15:4:5.999999999Z07:00 (or with "t"), and
// 2006-1-2 15:4:5.999999999; numbers of one or two digits, in range.
bool IsTimestamp(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  if (pos != 4 || pos == s.size() || s[pos] != '-') return false;
  const int year = std::atoi(std::string(s.substr(0, 4)).c_str());
  ++pos;
  auto number = [&](int* value) {
    if (pos >= s.size() || !IsDigit(s[pos])) return false;
    *value = s[pos++] - '0';
    if (pos < s.size() && IsDigit(s[pos])) *value = *value * 10 + (s[pos++] - '0');
    return true;
  };
  auto literal = [&](char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  };
  int month = 0, day = 0;
  if (!number(&month) || month < 1 || month > 12 || !literal('-') || !number(&day)) return false;
  if (day < 1 || day > DaysIn(month, year)) return false;
  if (pos == s.size()) return true;
  const char separator = s[pos];
  if (separator == ' ') {
    // A blank of the form takes any run of blanks.
    while (pos < s.size() && s[pos] == ' ') ++pos;
  } else if (separator == 'T' || separator == 't') {
    ++pos;
  } else {
    return false;
  }
  int hour = 0, minute = 0, second = 0;
  if (!number(&hour) || hour >= 24 || !literal(':') || !number(&minute) || minute >= 60 ||
      !literal(':') || !number(&second) || second >= 60) {
    return false;
  }
  if (pos + 1 < s.size() && (s[pos] == '.' || s[pos] == ',') && IsDigit(s[pos + 1])) {
    ++pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
  }
  if (separator == ' ') return pos == s.size();
  if (pos < s.size() && s[pos] == 'Z') return pos + 1 == s.size();
  if (s.size() - pos != 6 || (s[pos] != '+' && s[pos] != '-') || s[pos + 3] != ':') return false;
  return IsDigit(s[pos + 1]) && IsDigit(s[pos + 2]) && IsDigit(s[pos + 4]) && IsDigit(s[pos + 5]);
}

bool Resolvable(std::string_view tag) {
  return tag.empty() || tag == "!!str" || tag == "!!bool" || tag == "!!int" || tag == "!!float" ||
         tag == "!!null" || tag == "!!timestamp";
}

// What `text` is under `tag` (short form, "" for a plain scalar), by the
// reference's table: a few words, then by the first character numbers and
// timestamps; everything else is text.
Scalar ResolveText(std::string_view tag, std::string_view text) {
  Scalar out;
  out.text = std::string(text);
  out.tag = "!!str";
  if (tag == "!!str") return out;
  auto set = [&](Scalar::Type type, std::string_view resolved_tag) {
    out.type = type;
    out.tag = std::string(resolved_tag);
    return out;
  };
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return set(Scalar::Type::kNull, "!!null");
  }
  if (text == "true" || text == "True" || text == "TRUE") {
    out.boolean = true;
    return set(Scalar::Type::kBool, "!!bool");
  }
  if (text == "false" || text == "False" || text == "FALSE") {
    return set(Scalar::Type::kBool, "!!bool");
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    out.real = std::numeric_limits<double>::quiet_NaN();
    return set(Scalar::Type::kFloat, "!!float");
  }
  for (std::string_view sign : {"", "+", "-"}) {
    for (std::string_view inf : {".inf", ".Inf", ".INF"}) {
      if (text.size() == sign.size() + inf.size() && text.starts_with(sign) &&
          text.ends_with(inf)) {
        out.real = sign == "-" ? -HUGE_VAL : HUGE_VAL;
        return set(Scalar::Type::kFloat, "!!float");
      }
    }
  }
  const char first = text[0];
  if (first == '.') {
    if (auto value = ParsePointFloat(text)) {
      out.real = *value;
      return set(Scalar::Type::kFloat, "!!float");
    }
    return out;
  }
  if (!IsDigit(first) && first != '+' && first != '-') return out;
  if ((tag.empty() || tag == "!!timestamp") && IsTimestamp(text)) {
    return set(Scalar::Type::kTimestamp, "!!timestamp");
  }
  const std::string plain = WithoutUnderscores(text);
  if (auto value = ParseInt64(plain)) {
    out.integer = *value;
    return set(Scalar::Type::kInt, "!!int");
  }
  if (auto value = ParseUint64(plain)) {
    out.unsigned_integer = *value;
    return set(Scalar::Type::kUint, "!!int");
  }
  if (LooksLikeFloat(plain)) {
    if (auto value = ParseFinite(plain)) {
      out.real = *value;
      return set(Scalar::Type::kFloat, "!!float");
    }
  }
  // The reference's last try: the digits after "0b" or "0o" read in that
  // base with a sign among them ("0b-101" is -5); every other form it tries
  // there is read above already.
  for (auto [prefix, base] : {std::pair{"0b", 2}, std::pair{"0o", 8}}) {
    if (!plain.starts_with(prefix)) continue;
    if (auto value = ParseInt64(std::string_view(plain).substr(2), base)) {
      out.integer = *value;
      return set(Scalar::Type::kInt, "!!int");
    }
  }
  return out;
}

}  // namespace

std::string ShortTag(const yaml::Node& node) {
  const std::string& tag = node.tag;
  if (!tag.empty() && tag != "!") {
    if (tag.compare(0, kLongTagPrefix.size(), kLongTagPrefix) == 0) {
      return "!!" + tag.substr(kLongTagPrefix.size());
    }
    return tag;
  }
  switch (node.kind) {
    case yaml::Node::Kind::kMapping:
      return "!!map";
    case yaml::Node::Kind::kSequence:
      return "!!seq";
    case yaml::Node::Kind::kAlias:
      return "";
    case yaml::Node::Kind::kScalar:
      break;
  }
  if (!node.plain) return "!!str";
  if (node.value == "<<") return "!!merge";
  return ResolveText("", node.value).tag;
}

std::string DescribeValue(const yaml::Node& node) {
  const std::string tag = ShortTag(node);
  // The reference writes the text of a scalar tagged !!seq or !!map bare
  // after the tag ("!!seqx"); a collection has none.
  if (tag == "!!map" || tag == "!!seq") return tag + node.value;
  std::string value = node.value;
  if (value.size() > 10) {
    size_t cut = 7;
    // Never show half a character.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value = value.substr(0, cut) + "...";
  }
  return tag + " `" + value + "`";
}

std::variant<Scalar, std::string> ResolveScalar(const yaml::Node& node) {
  const bool untagged = node.tag.empty() || node.tag == "!";
  if (untagged && node.plain && node.value != "<<") return ResolveText("", node.value);
  const std::string tag = ShortTag(node);
  if (tag == "!!str") return ResolveText("!!str", node.value);
  if (!Resolvable(tag)) {
    // A tag the reference does not know keeps the text as text.
    Scalar out;
    out.tag = tag;
    out.text = node.value;
    if (tag == "!!binary") {
      auto bytes = DecodeBinary(node.value);
      if (!bytes) return std::string("!!binary value contains invalid base64 data");
      out.text = *bytes;
    }
    return out;
  }
  Scalar out = ResolveText(tag, node.value);
  if (out.tag == tag) return out;
  // An explicit !!float takes an integer of int64's range as a float.
  if (tag == "!!float" && out.type == Scalar::Type::kInt) {
    out.type = Scalar::Type::kFloat;
    out.real = static_cast<double>(out.integer);
    out.tag = tag;
    return out;
  }
  return "cannot decode " + out.tag + " `" + node.value + "` as a " + tag;
}

std::optional<bool> ToBool(const Scalar& value) {
  if (value.type == Scalar::Type::kBool) return value.boolean;
  if (value.type != Scalar::Type::kString) return std::nullopt;
  // The older YAML words for booleans are still taken when the field is
  // known to be one, as the reference decoder does.
  for (std::string_view word : {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"}) {
    if (value.text == word) return true;
  }
  for (std::string_view word : {"n", "N", "no", "No", "NO", "off", "Off", "OFF"}) {
    if (value.text == word) return false;
  }
  return std::nullopt;
}

std::optional<int64_t> ToInt64(const Scalar& value) {
  if (value.type == Scalar::Type::kInt) return value.integer;
  if (value.type != Scalar::Type::kFloat) return std::nullopt;
  // As the reference decoder converts (Go on amd64): up to 2^63 the value is
  // cut to its whole part, and what does not fit becomes the smallest
  // integer; NaN and anything above 2^63 are refused.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  const double real = value.real;
  if (std::isnan(real) || real > kTwoTo63) return std::nullopt;
  if (real >= -kTwoTo63 && real < kTwoTo63) return static_cast<int64_t>(std::trunc(real));
  return std::numeric_limits<int64_t>::min();
}

std::optional<std::string> DecodeBinary(const std::string& written) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Line breaks are left out, so a block scalar may hold long data.
  std::string text;
  for (char c : written) {
    if (c != '\r' && c != '\n') text += c;
  }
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

}  // namespace jss::config
