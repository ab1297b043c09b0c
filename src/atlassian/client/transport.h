// The network layer under the Jira client: one HTTP exchange at a time, no
// redirects followed (the client decides about those), connections kept and
// reused between requests of the whole process.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jss::atlassian {

struct HttpRequest {
  std::string method;  // "POST", "PUT", "GET"
  std::string url;     // absolute http or https address, without user information
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with its exact Content-Length
};

struct HttpResponse {
  int status = 0;
  std::string status_text;  // "404 Not Found": the code and the reason phrase as sent
  std::string content_type;
  std::string location;
  std::string body;
};

// Either an answer, or the cause why none arrived.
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
  // How long an idle connection is kept for reuse.
  std::chrono::seconds idle{90};
};

// Reads an environment variable; nullptr when unset.
using GetEnvFunction = std::function<const char*(const char*)>;

// The proxy for `url` by the conventional variables: HTTPS_PROXY for https,
// HTTP_PROXY for http (upper case first, then lower case); empty for none.
// Requests to this machine never go through a proxy.
std::string ProxyFor(const std::string& scheme, const std::string& hostname,
                     const GetEnvFunction& getenv);

// libcurl over OpenSSL. Server certificates are verified against the
// system's roots, or those named by SSL_CERT_FILE and SSL_CERT_DIR; HTTP/2
// where the server offers it over TLS.
class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(NetworkLimits limits = {}, GetEnvFunction getenv = nullptr);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpExchange RoundTrip(const HttpRequest& request) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace jss::atlassian
