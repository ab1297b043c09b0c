// Decoding of YAML values into the settings record's field types, with the
// YAML tag rules of the core schema: a plain `25` is an integer, a plain
// `true` a boolean, a quoted "25" a string. Decoding failures are described
// the way users of YAML tools know them: "!!str `abc`".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/yaml_document.h"

namespace jss::config {

// The short tag of a node: "!!str", "!!int", "!!float", "!!bool", "!!null",
// "!!timestamp", "!!map", "!!seq", or an explicit tag as written.
std::string ShortTag(const yaml::Node& node);

// "!!str `abc`" for scalars (a value longer than 10 bytes is cut to its first
// 7 and "..."), the tag alone for mappings and sequences.
std::string DescribeValue(const yaml::Node& node);

// Whether the node is a null: an empty plain scalar, "~", "null", or one
// tagged !!null.
bool IsNull(const yaml::Node& node);

// Each returns nothing when the node cannot be decoded into that type. A
// null node is never passed in (it leaves the field empty).
std::optional<bool> DecodeBool(const yaml::Node& node);
std::optional<int64_t> DecodeInt64(const yaml::Node& node);
std::optional<std::string> DecodeText(const yaml::Node& node);

// The bytes of standard base64 text; nothing when it is not.
std::optional<std::string> DecodeBinary(const std::string& text);

// A scalar whose explicit tag does not fit its text ("!!bool yes", "!!null
// x"): the reference decoder's message, which ends the decoding at once.
std::optional<std::string> ExplicitTagConflict(const yaml::Node& node);

}  // namespace jss::config
