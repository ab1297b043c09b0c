// What a YAML node holds, by the rules of the reference decoder (Go's
// gopkg.in/yaml.v3): YAML 1.1 plain scalars resolved by their text (`25` an
// integer, `true` a boolean, `0x1F`, `1_000` and `017` integers too), quoted
// and block scalars text, explicit tags obeyed. Failures are described the
// way users of YAML tools know them: "!!str `abc`".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/yaml_document.h"

namespace jss::config {

// The node's tag in short form: an explicit tag ("!!int", "!local"), else
// "!!str" for a quoted or block scalar, "!!merge" for a plain "<<", the tag
// a plain scalar's text resolves to, "!!map" or "!!seq".
std::string ShortTag(const yaml::Node& node);

// "!!str `abc`" (a value longer than 10 bytes is cut to its first 7 and
// "...", at a character's end); "!!map" or "!!seq" and the text without
// quotes when that is the tag.
std::string DescribeValue(const yaml::Node& node);

// A scalar's value.
struct Scalar {
  enum class Type { kNull, kBool, kInt, kUint, kFloat, kTimestamp, kString };
  Type type = Type::kString;
  std::string tag;  // as ShortTag, or the tag the text resolved to
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;  // integers above int64's range
  double real = 0;
  std::string text;  // the text as written; a !!binary scalar's bytes
};

// The scalar's value, or the message of a failure that ends the decoding:
// an explicit tag that does not fit the text ("cannot decode !!str `x` as a
// !!null"), a !!binary scalar that is not base64.
std::variant<Scalar, std::string> ResolveScalar(const yaml::Node& node);

// Into a field's type; nothing when the value does not go there. A boolean
// field also takes the YAML 1.1 words (yes/no/on/off/y/n) given as text; an
// integer field takes a float's whole part.
std::optional<bool> ToBool(const Scalar& value);
std::optional<int64_t> ToInt64(const Scalar& value);

// The bytes of standard base64 text (line breaks left out); nothing when it
// is not.
std::optional<std::string> DecodeBinary(const std::string& text);

}  // namespace jss::config
