// Reading JSON from Jira's answers with nlohmann-json, in the way the client
// needs it: the first value of a body, and short failure texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace jss::atlassian {

// Real Jira answers here are a few kilobytes. A body of 16 MiB could still
// decode into gigabytes (a value per byte pair: "[[[[...", or "{},{},..."),
// so the decoded value is held to these; what it costs stays under 64 MB.
struct JsonLimits {
  size_t depth = 128;      // nested arrays and objects
  size_t values = 100000;  // values and keys in all
};

// The first JSON value of `text`; what follows it is not looked at. The
// text is read where it lies, without a copy (an answer may be 16 MiB).
// On failure, the parser's reason (see JsonErrorText), or "JSON answer
// nested deeper than N levels" / "JSON answer with more than N values".
std::variant<nlohmann::json, std::string> ReadFirstJsonValue(std::string_view text,
                                                             const JsonLimits& limits = {});

// The same for a text that must hold one value and nothing after it.
std::variant<nlohmann::json, std::string> ReadJsonValue(std::string_view text,
                                                        const JsonLimits& limits = {});

// The parser's reason without its "[json.exception...] " tag, and with the
// token it quotes shortened: an unterminated text of megabytes must not
// become a log record of megabytes.
std::string JsonErrorText(const nlohmann::json::exception& e);

}  // namespace jss::atlassian
