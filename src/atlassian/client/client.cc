#include "atlassian/client/client.h"

#include <algorithm>

#include "atlassian/client/json_reader.h"
#include "atlassian/client/json_writer.h"
#include "tools/text/quote.h"

namespace jss::atlassian {
namespace {

constexpr int kMaxRedirects = 10;

// "POST" -> "Post", as the errors name the request.
std::string MethodWord(std::string_view method) {
  std::string word(method);
  for (size_t i = 1; i < word.size(); ++i) {
    word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  }
  return word;
}

// A header value may not hold a line break or another control character: it
// would end the header and start another.
bool ValidHeaderValue(std::string_view value) {
  for (char c : value) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
  }
  return true;
}

std::string TrimBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

Error NoAnswer(const std::string& method, const Url& url, const std::string& cause) {
  return Error{MethodWord(method) + " " + tools::text::Quote(url.ToString(true)) + ": " + cause};
}

// The address curl is given: no user information (the Authorization header
// is ours alone) and no fragment.
std::string WireAddress(const Url& url) {
  Url wire = url;
  wire.has_userinfo = false;
  wire.userinfo.clear();
  return wire.ToString();
}

}  // namespace

RetryPolicy RetryPolicyFor(int64_t max_retries, int64_t max_wait_seconds, RequestPacer& pacer,
                           std::function<void(const std::string&)> log) {
  RetryPolicy policy;
  policy.max_retries = static_cast<int>(std::clamp<int64_t>(max_retries, 0, 1000));
  // Compared in milliseconds: a setting of billions of seconds must not
  // overflow there (31 years is as good as for ever).
  policy.max_wait = std::chrono::seconds(std::clamp<int64_t>(max_wait_seconds, 0, 999999999));
  policy.pacer = &pacer;
  policy.log = std::move(log);
  return policy;
}

std::string StatusFailure(int status) {
  return "request failed. Please analyze the request body for more details. Status code: " +
         std::to_string(status);
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::variant<JiraClient, Error> NewJiraClient(std::string_view host, std::string_view token,
                                              HttpTransport& transport) {
  std::string base(host);
  if (base.empty() || base.back() != '/') base += '/';
  auto parsed = ParseUrl(base);
  if (auto* error = std::get_if<UrlError>(&parsed)) {
    std::string text = error->text;
    const std::string quoted = tools::text::Quote(base);
    if (text.starts_with("parse " + quoted)) {
      text.replace(6, quoted.size(), tools::text::Quote(HidePassword(base)));
    }
    return Error{text};
  }
  return JiraClient{std::get<Url>(parsed), std::string(token), &transport, RetryPolicy{}};
}

std::variant<JiraRequest, Error> NewJiraRequest(const JiraClient& client, std::string_view method,
                                                std::string_view apiEndpoint, std::string body) {
  auto parsed = ParseUrl(apiEndpoint);
  if (auto* error = std::get_if<UrlError>(&parsed)) return Error{error->text};
  Url ref = std::get<Url>(parsed);
  // The path below which Jira is published is kept: the REST path is taken
  // relative to it.
  ref.path.erase(0, ref.path.find_first_not_of('/') == std::string::npos
                        ? ref.path.size()
                        : ref.path.find_first_not_of('/'));
  Url full = ResolveReference(client.base, ref);
  full.has_fragment = false;
  full.fragment.clear();
  return JiraRequest{std::string(method), std::move(full), std::move(body)};
}

BodyRead JiraAnswer::ReadBody() {
  if (released_) {
    if (had_content_) return {"", Error{"http: read on closed response body"}};
    return {};
  }
  released_ = true;
  had_content_ = !response_.body.empty() || !response_.body_error.empty();
  BodyRead read{std::exchange(response_.body, std::string()), std::nullopt};
  if (!response_.body_error.empty()) read.error = Error{response_.body_error};
  return read;
}

JiraResult SendJiraRequest(const JiraClient& client, const JiraRequest& request,
                           const AnswerDecoder* decode) {
  // Errors name the request as the caller made it, whatever method a
  // redirect switched to on the way.
  const std::string& asked = request.method;
  std::string method = request.method;
  std::string body = request.body;
  Url url = request.url;
  const RetryPolicy& retry = client.retry;
  for (int redirects = 0, retries = 0;;) {
    if (url.scheme != "http" && url.scheme != "https") {
      return {
          std::nullopt,
          NoAnswer(asked, url, "unsupported protocol scheme " + tools::text::Quote(url.scheme))};
    }
    if (url.host.empty())
      return {std::nullopt, NoAnswer(asked, url, "http: no Host in request URL")};

    HttpRequest wire;
    wire.method = method;
    wire.url = WireAddress(url);
    wire.body = body;
    wire.host = url.Hostname();
    wire.port = url.Port();
    if (method != "GET") wire.headers.emplace_back("Content-Type", "application/json");
    // The token goes to the origin of Host only, so that a redirect can never
    // hand it to a third party or send it unencrypted.
    if (SameOrigin(url, client.base)) {
      if (!ValidHeaderValue(client.token)) {
        return {std::nullopt,
                NoAnswer(asked, url, "net/http: invalid header field value for \"Authorization\"")};
      }
      wire.headers.emplace_back("Authorization", TrimBlanks("Bearer " + client.token));
    }

    if (retry.pacer) retry.pacer->BeforeRequest();
    HttpExchange exchange = client.transport->RoundTrip(wire);
    if (!exchange.response) return {std::nullopt, NoAnswer(asked, url, exchange.error)};
    HttpResponse& response = *exchange.response;

    const int status = response.status;
    if ((status == 429 || status == 503) && retry.pacer && retries < retry.max_retries) {
      // The server did not act on the request and said when to come back.
      const auto wait = ParseRetryAfter(response.retry_after, retry.pacer->Now());
      if (wait && *wait <= retry.max_wait) {
        ++retries;
        if (retry.log) retry.log(RetryMessage(*wait, status, retries, retry.max_retries));
        retry.pacer->Pause(*wait);
        continue;
      }
    }
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && !response.location.empty()) {
      auto target = ParseUrl(response.location);
      if (auto* error = std::get_if<UrlError>(&target)) {
        return {std::nullopt,
                NoAnswer(asked, url,
                         "failed to parse Location header " +
                             tools::text::Quote(response.location) + ": " + error->text)};
      }
      if (++redirects >= kMaxRedirects) {
        return {std::nullopt, NoAnswer(asked, url, "stopped after 10 redirects")};
      }
      Url next = ResolveReference(url, std::get<Url>(target));
      next.has_fragment = false;
      if ((status == 301 || status == 302 || status == 303) && method != "GET" &&
          method != "HEAD") {
        // Clients repeat these with GET and no body, and a 2xx to that GET
        // would read as the change done. The change was not made: the
        // administrator has to fix the address instead.
        return {std::nullopt,
                NoAnswer(asked, url,
                         "the server redirected the request to " +
                             tools::text::Quote(next.ToString(true)) + " with status " +
                             std::to_string(status) +
                             ", which would turn it into a GET; not followed: check the Jira "
                             "address in the settings")};
      }
      url = std::move(next);
      continue;
    }

    JiraAnswer answer(std::move(response));
    if (status < 200 || status > 299) return {std::move(answer), Error{StatusFailure(status)}};
    if (!decode) return {std::move(answer), std::nullopt};

    BodyRead read = answer.ReadBody();
    const std::string& text = read.data;
    // A value that is whole before the break decodes; otherwise the break is
    // the reason.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      return {std::move(answer), read.error ? *read.error : Error{"EOF"}};
    }
    auto value = ReadFirstJsonValue(text);
    if (auto* reason = std::get_if<std::string>(&value)) {
      return {std::move(answer), read.error ? *read.error : Error{*reason}};
    }
    if (auto mismatch = (*decode)(std::get<nlohmann::json>(value))) {
      return {std::move(answer), Error{*mismatch}};
    }
    return {std::move(answer), std::nullopt};
  }
}

}  // namespace jss::atlassian
