// One exchange as libcurl's callbacks see it: the answer's status line and
// headers as they arrive, the body within its cap, the request body handed
// out once, and the limits enforced while libcurl waits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "atlassian/client/transport.h"

namespace jss::atlassian {

using Clock = std::chrono::steady_clock;

// Sockets that libcurl opened for the exchange under way, so that the time
// the TCP connection came up can be told apart from the TLS handshake.
struct Sockets {
  std::vector<curl_socket_t> fresh;
};

// What the callbacks of one exchange fill in.
struct Exchange {
  HttpResponse response;
  bool saw_status = false;
  bool headers_done = false;  // the blank line after a final status's headers
  Clock::time_point start;
  std::optional<Clock::time_point> connected;  // when TCP came up, on a fresh connection
  bool handshaken = false;
  // When the server last did something: connected, finished the handshake,
  // took the request or sent a byte of the answer.
  Clock::time_point last_activity;
  const NetworkLimits* limits = nullptr;
  Sockets* sockets = nullptr;
  bool https = false;
  std::string abort_cause;
  CURL* curl = nullptr;
  // The request body, handed out once: libcurl can never rewind it to send
  // the request again on another connection.
  std::string_view upload;
};

// The callbacks, each with the Exchange (or, for sockets, the Sockets) as
// its user data.
size_t OnHeader(char* data, size_t size, size_t n, void* user);
size_t OnBody(char* data, size_t size, size_t n, void* user);
size_t OnUpload(char* buffer, size_t size, size_t n, void* user);
int OnSeek(void*, curl_off_t, int);
curl_socket_t OnOpenSocket(void* user, curlsocktype, struct curl_sockaddr* address);
int OnCloseSocket(void* user, curl_socket_t fd);
// Enforces the limits: the TCP connection and the TLS handshake after it
// separately (libcurl knows them only as one limit, and reports the connect
// time only once the handshake is over), then the silence while waiting for
// the answer, the whole exchange, and the run's abort.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

}  // namespace jss::atlassian
