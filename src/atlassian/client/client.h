// What the three account operations share: the client built from Host and
// Token, the full request address, the token step, sending, redirects, and
// the judging of answers.
//
// Errors from here are English: `parse "<address>": <reason>` for a bad
// address, `Post "<full address>": <cause>` when no answer arrived, and
// "request failed. Please analyze the request body for more details. Status
// code: <n>" for an answer outside 200..299.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "atlassian/client/rate_limit.h"
#include "atlassian/client/transport.h"
#include "atlassian/client/url.h"
#include "tools/system/sys_error.h"

namespace jss::atlassian {

using tools::system::Error;

struct JiraClient {
  Url base;  // Host with "/" appended unless it ends with one
  std::string token;
  HttpTransport* transport = nullptr;
  RetryPolicy retry;  // no retries unless the operation sets a policy
};

// What the account operations need of the process: the network layer and
// the pacer of Jira's rate limits.
struct JiraLink {
  HttpTransport& transport;
  RequestPacer& pacer;
};

// The retry policy of the settings (JiraRetries, JiraMaxWait; negative
// values count as 0), logging through `log`.
RetryPolicy RetryPolicyFor(int64_t max_retries, int64_t max_wait_seconds, RequestPacer& pacer,
                           std::function<void(const std::string&)> log);

// Builds the client; makes no network contact. Fails only on a malformed
// address; one without a usable scheme builds, and its requests fail.
std::variant<JiraClient, Error> NewJiraClient(std::string_view host, std::string_view token,
                                              HttpTransport& transport);

struct JiraRequest {
  std::string method;
  Url url;           // the full address
  std::string body;  // JSON text and a line feed
};

// `apiEndpoint` is a REST path beginning with "/", with an optional query
// that is taken as written.
std::variant<JiraRequest, Error> NewJiraRequest(const JiraClient& client, std::string_view method,
                                                std::string_view apiEndpoint, std::string body);

// What a reading of an answer body gave: the bytes that could be read, and
// why the rest could not.
struct BodyRead {
  std::string data;
  std::optional<Error> error;
};

// The server's answer. Its body can be read once.
class JiraAnswer {
 public:
  explicit JiraAnswer(HttpResponse response) : response_(std::move(response)) {}

  int status() const { return response_.status; }
  const std::string& status_text() const { return response_.status_text; }
  const std::string& content_type() const { return response_.content_type; }

  // What remains of the body. Fails when the body broke off on the way (the
  // bytes before the break are in `data`), or once the body was consumed
  // and released (an empty body always reads as empty).
  BodyRead ReadBody();

 private:
  HttpResponse response_;
  bool released_ = false;
  bool had_content_ = false;
};

// Decodes a success answer's JSON value into the caller's record; returns
// the reason when the value does not fit the record.
using AnswerDecoder = std::function<std::optional<std::string>(const nlohmann::json& value)>;

struct JiraResult {
  std::optional<JiraAnswer> answer;  // absent when no answer arrived
  std::optional<Error> error;
};

// Sends the request with "Content-Type: application/json" and
// "Authorization: Bearer <token>". Redirects are followed, at most ten in a
// row ("stopped after 10 redirects"), except a 301, 302 or 303 to a request
// that is not a GET, which fails naming the new address (following it
// would repeat the request as a GET); and the token goes only to the origin
// of Host: a redirect elsewhere, or from https to http, is followed without
// it. Without an answer, the error names the caller's method and the last
// address asked: `Post "<address>": <cause>`. With `decode`, the first JSON
// value of a success answer's body is decoded (the body is then consumed);
// a body that broke off before its value was whole fails with the reading
// failure.
//
// A 429 or 503 answer with a Retry-After of at most the policy's longest
// wait is waited out through the pacer and the same request sent again, up
// to the policy's number of retries; each wait is logged. Otherwise such an
// answer fails like any other refusal.
JiraResult SendJiraRequest(const JiraClient& client, const JiraRequest& request,
                           const AnswerDecoder* decode = nullptr);

// The status message of a refused request.
std::string StatusFailure(int status);

// Every byte but letters, digits and "-._~" as "%XX" (upper-case hex).
std::string PercentEncode(std::string_view text);

}  // namespace jss::atlassian
