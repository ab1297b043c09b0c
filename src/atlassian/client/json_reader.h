// Reading JSON from Jira's answers with nlohmann-json, in the way the client
// needs it: the first value of a body, and short failure texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace jss::atlassian {

// The first JSON value of `text`; what follows it is not looked at. The
// text is read where it lies, without a copy (an answer may be 16 MiB).
// On failure, the parser's reason (see JsonErrorText).
std::variant<nlohmann::json, std::string> ReadFirstJsonValue(std::string_view text);

// The parser's reason without its "[json.exception...] " tag, and with the
// token it quotes shortened: an unterminated text of megabytes must not
// become a log record of megabytes.
std::string JsonErrorText(const nlohmann::json::exception& e);

}  // namespace jss::atlassian
