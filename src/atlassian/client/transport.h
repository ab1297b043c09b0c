// The network layer under the Jira client: one HTTP exchange at a time, no
// redirects followed (the client decides about those), connections kept and
// reused between requests of the whole process. A request that may have
// reached the server is never sent a second time by this layer: the server
// may have acted on it (created the account) before the connection broke.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/system/name_lookup.h"
#include "tools/system/stop_token.h"

namespace jss::atlassian {

struct HttpRequest {
  std::string method;  // "POST", "PUT", "GET"
  std::string url;     // absolute http or https address, without user information
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with its exact Content-Length
  std::string host;  // the server name as parsed from `url`, for the proxy decision
  std::string port;  // the port of `url` (the scheme's default when none is written)
};

struct HttpResponse {
  int status = 0;
  // What followed the protocol word of the status line, leading blanks
  // removed ("404 Not Found", or "400" when the server sent no phrase);
  // over HTTP/2, which has no phrase, the code and the standard phrase.
  std::string status_text;
  std::string content_type;
  std::string location;
  std::string retry_after;  // the Retry-After header, as sent
  std::string body;         // what arrived of the body
  std::string body_error;   // why the body broke off; empty when it is whole
};

// Either an answer (whose body may have broken off after the status and
// headers arrived), or the cause why none arrived.
struct HttpExchange {
  std::optional<HttpResponse> response;
  std::string error;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpExchange RoundTrip(const HttpRequest& request) = 0;
};

struct NetworkLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds tls_handshake{10};
  std::chrono::seconds keep_alive{30};
  // How long an answer may keep the client waiting without a byte arriving:
  // a server that accepts a request and never answers fails that employee
  // instead of stopping the daily run.
  std::chrono::seconds answer{120};
  // The whole exchange, from connecting to the last byte of the answer: a
  // server that drips its answer a byte at a time never falls silent, and
  // would otherwise hold the run for ever.
  std::chrono::seconds exchange{300};
  // How long an idle connection is kept for reuse.
  std::chrono::seconds idle{90};
  // No Jira answer comes near this size (after decompression); a peer that
  // sends more fails the request instead of filling the memory.
  size_t max_body_bytes = 16 << 20;
  // The run's stop token: an abort ends the exchange under way (within
  // about a second, libcurl's progress interval) as "no answer"; after a
  // halt no request is sent ("no answer" too).
  const tools::system::StopToken* stop = nullptr;
};

// Reads an environment variable; nullptr when unset.
using GetEnvFunction = std::function<const char*(const char*)>;

// The proxy for a server by the conventional variables: HTTPS_PROXY for
// https, HTTP_PROXY for http (upper case first, then lower case); empty for
// none, and for a server that NO_PROXY names (curl's rules: "*", names
// with the names below them, addresses and address/bits ranges). Requests
// to this machine ("localhost", 127.0.0.0/8, ::1) never go through a
// proxy; `hostname` is the parsed server name, without brackets.
std::string ProxyFor(const std::string& scheme, const std::string& hostname,
                     const GetEnvFunction& getenv);

// libcurl over OpenSSL. Server certificates are verified against the
// system's roots, or those named by SSL_CERT_FILE and SSL_CERT_DIR; HTTP/2
// where the server offers it over TLS.
class CurlTransport final : public HttpTransport {
 public:
  // `resolve` looks server names up (getaddrinfo() when empty).
  explicit CurlTransport(NetworkLimits limits = {}, GetEnvFunction getenv = nullptr,
                         tools::system::Resolver resolve = nullptr);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpExchange RoundTrip(const HttpRequest& request) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace jss::atlassian
