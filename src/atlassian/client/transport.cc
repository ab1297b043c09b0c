#include "atlassian/client/transport.h"

#define CURL_DISABLE_TYPECHECK
#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jss::atlassian {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl and the libraries below it are loaded on the first request: a
// start that only shows the help, or a dry run, does not pay for mapping
// dozens of libraries.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  std::string error;  // why loading failed; empty when loaded
};

CurlApi LoadCurl() {
  CurlApi api;
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    api.error = std::string("cannot load libcurl: ") + ::dlerror();
    return api;
  }
  bool ok = true;
  auto load = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
    ok = ok && fn;
  };
  load(api.global_init, "curl_global_init");
  load(api.easy_init, "curl_easy_init");
  load(api.easy_cleanup, "curl_easy_cleanup");
  load(api.easy_reset, "curl_easy_reset");
  load(api.easy_setopt, "curl_easy_setopt");
  load(api.easy_perform, "curl_easy_perform");
  load(api.easy_getinfo, "curl_easy_getinfo");
  load(api.easy_strerror, "curl_easy_strerror");
  load(api.slist_append, "curl_slist_append");
  load(api.slist_free_all, "curl_slist_free_all");
  if (!ok) api.error = "libcurl.so.4 lacks a function this program uses";
  return api;
}

// Loaded once, then only read.
const CurlApi& Curl() {
  static const CurlApi api = LoadCurl();
  return api;
}

std::string StandardReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string Trim(std::string s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.pop_back();
  }
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

// "localhost" and real loopback addresses only: a name that merely begins
// with "127." is somebody's server.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4;
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

const char* Env(const GetEnvFunction& getenv, const char* upper, const char* lower) {
  const char* v = getenv(upper);
  if (v && *v) return v;
  v = getenv(lower);
  return v && *v ? v : nullptr;
}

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

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_activity = Clock::now();
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (100 Continue) or proxy answer came
    // before; only the last answer counts.
    ex->response = HttpResponse{};
    ex->saw_status = true;
    ex->headers_done = false;
    const size_t sp = line.find(' ');
    const std::string protocol = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
    ex->response.status = std::atoi(rest.c_str());
    if (protocol == "HTTP/2" || protocol == "HTTP/3") {
      // These carry no reason phrase at all.
      ex->response.status_text =
          std::to_string(ex->response.status) + " " + StandardReason(ex->response.status);
    } else {
      ex->response.status_text = rest;
    }
    return size * n;
  }
  if (line.empty()) {
    if (ex->saw_status && ex->response.status >= 200) ex->headers_done = true;
    return size * n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "location") ex->response.location = Trim(line.substr(colon + 1));
    if (name == "content-type") ex->response.content_type = Trim(line.substr(colon + 1));
    if (name == "retry-after") ex->response.retry_after = Trim(line.substr(colon + 1));
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_activity = Clock::now();
  if (ex->response.body.size() + size * n > ex->limits->max_body_bytes) {
    ex->abort_cause =
        "answer body larger than " + std::to_string(ex->limits->max_body_bytes) + " bytes";
    return 0;  // libcurl stops the transfer
  }
  ex->response.body.append(data, size * n);
  return size * n;
}

size_t OnUpload(char* buffer, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_activity = Clock::now();
  const size_t count = std::min(size * n, ex->upload.size());
  std::memcpy(buffer, ex->upload.data(), count);
  ex->upload.remove_prefix(count);
  return count;
}

int OnSeek(void*, curl_off_t, int) {
  return CURL_SEEKFUNC_CANTSEEK;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
  const curl_socket_t fd =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd >= 0) static_cast<Sockets*>(user)->fresh.push_back(fd);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto& fresh = static_cast<Sockets*>(user)->fresh;
  fresh.erase(std::remove(fresh.begin(), fresh.end(), fd), fresh.end());
  return ::close(fd);
}

bool HasPeer(curl_socket_t fd) {
  sockaddr_storage peer;
  socklen_t length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Enforces the limits: the TCP connection and the TLS handshake after it
// separately (libcurl knows them only as one limit, and reports the connect
// time only once the handshake is over), then the silence while waiting for
// the answer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  const NetworkLimits& limits = *ex->limits;
  const Clock::time_point now = Clock::now();
  if (now - ex->start > limits.exchange) {
    ex->abort_cause =
        "no complete answer within " + std::to_string(limits.exchange.count()) + " seconds";
    return 1;
  }
  const bool fresh = !ex->sockets->fresh.empty();
  if (fresh && !ex->connected) {
    for (curl_socket_t fd : ex->sockets->fresh) {
      if (HasPeer(fd)) ex->connected = ex->last_activity = now;
    }
    if (!ex->connected) {
      if (now - ex->start <= limits.connect) return 0;
      ex->abort_cause = "connection attempt timed out after " +
                        std::to_string(limits.connect.count()) + " seconds";
      return 1;
    }
  }
  if (fresh && ex->https && !ex->handshaken) {
    curl_off_t handshaken_us = 0;
    Curl().easy_getinfo(ex->curl, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
    if (handshaken_us == 0) {
      if (now - *ex->connected <= limits.tls_handshake) return 0;
      ex->abort_cause = "TLS handshake timeout";
      return 1;
    }
    ex->handshaken = true;
    ex->last_activity = now;
  }
  if (now - ex->last_activity > limits.answer) {
    ex->abort_cause = ex->saw_status ? "no data from the server within " +
                                           std::to_string(limits.answer.count()) + " seconds"
                                     : "no answer from the server within " +
                                           std::to_string(limits.answer.count()) + " seconds";
    return 1;
  }
  return 0;
}

}  // namespace

std::string ProxyFor(const std::string& scheme, const std::string& hostname,
                     const GetEnvFunction& getenv) {
  if (IsLoopback(hostname)) return "";
  const char* proxy = scheme == "https" ? Env(getenv, "HTTPS_PROXY", "https_proxy")
                                        : Env(getenv, "HTTP_PROXY", "http_proxy");
  return proxy ? proxy : "";
}

struct CurlTransport::State {
  CURL* curl = nullptr;
  NetworkLimits limits;
  GetEnvFunction getenv;
  // Outlives every connection: libcurl calls the socket callbacks of a
  // connection as long as it keeps the connection.
  Sockets sockets;
};

CurlTransport::CurlTransport(NetworkLimits limits, GetEnvFunction getenv)
    : state_(std::make_unique<State>()) {
  state_->limits = limits;
  state_->getenv = getenv ? std::move(getenv) : [](const char* name) { return std::getenv(name); };
}

CurlTransport::~CurlTransport() {
  if (state_->curl) Curl().easy_cleanup(state_->curl);
}

HttpExchange CurlTransport::RoundTrip(const HttpRequest& request) {
  if (!state_->curl) {
    if (!Curl().error.empty()) return {std::nullopt, Curl().error};
    // Once per process, whichever worker's transport comes first.
    static std::once_flag initialized;
    std::call_once(initialized, [] { Curl().global_init(CURL_GLOBAL_DEFAULT); });
    state_->curl = Curl().easy_init();
    if (!state_->curl) return {std::nullopt, "cannot set up the HTTP client"};
  }
  CURL* curl = state_->curl;
  // A reset keeps the open connections and TLS sessions for reuse.
  Curl().easy_reset(curl);

  const NetworkLimits& limits = state_->limits;
  Exchange ex;
  ex.start = ex.last_activity = Clock::now();
  ex.limits = &limits;
  ex.https = request.url.starts_with("https:");
  ex.curl = curl;
  ex.sockets = &state_->sockets;
  ex.upload = request.body;
  state_->sockets.fresh.clear();
  char error_buffer[CURL_ERROR_SIZE] = {0};

  Curl().easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  Curl().easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  Curl().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* file = state_->getenv("SSL_CERT_FILE"); file && *file) {
    Curl().easy_setopt(curl, CURLOPT_CAINFO, file);
  }
  if (const char* dir = state_->getenv("SSL_CERT_DIR"); dir && *dir) {
    Curl().easy_setopt(curl, CURLOPT_CAPATH, dir);
  }

  // Proxies by the conventional variables, upper case included (libcurl
  // alone would ignore HTTP_PROXY).
  const std::string scheme = request.url.substr(0, request.url.find(':'));
  const std::string proxy = ProxyFor(scheme, request.host, state_->getenv);
  Curl().easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (const char* no_proxy = Env(state_->getenv, "NO_PROXY", "no_proxy")) {
    Curl().easy_setopt(curl, CURLOPT_NOPROXY, no_proxy);
  }

  // libcurl's own limit covers TCP and TLS together; the progress callback
  // holds each to its own limit, this one only backs it up.
  Curl().easy_setopt(
      curl, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((limits.connect + limits.tls_handshake + std::chrono::seconds(1)) /
                        std::chrono::milliseconds(1)));
  Curl().easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  Curl().easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &state_->sockets);
  Curl().easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  Curl().easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &state_->sockets);
  Curl().easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  Curl().easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(limits.keep_alive.count()));
  Curl().easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(limits.keep_alive.count()));
  Curl().easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idle.count()));
  // The progress callback holds the answer to its limit; libcurl's own
  // speed check backs it up.
  Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.answer.count() + 2));
  Curl().easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>((limits.exchange + std::chrono::seconds(2)) /
                                       std::chrono::milliseconds(1)));
  Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);

  Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // The body comes from a callback that cannot rewind: should a reused
    // connection break after the request went out, libcurl fails the
    // request instead of silently sending it once more.
    Curl().easy_setopt(curl, CURLOPT_POST, 1L);
    Curl().easy_setopt(curl, CURLOPT_READFUNCTION, OnUpload);
    Curl().easy_setopt(curl, CURLOPT_READDATA, &ex);
    Curl().easy_setopt(curl, CURLOPT_SEEKFUNCTION, OnSeek);
    Curl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
  }
  struct curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = Curl().slist_append(headers, (name + (value.empty() ? ";" : ": " + value)).c_str());
  }
  // No "Expect: 100-continue" round trip before the body.
  headers = Curl().slist_append(headers, "Expect:");
  Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  Curl().easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &ex);

  const CURLcode code = Curl().easy_perform(curl);
  Curl().slist_free_all(headers);
  Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (code != CURLE_OK) {
    std::string cause;
    if (!ex.abort_cause.empty()) {
      cause = ex.abort_cause;
    } else if (code == CURLE_OPERATION_TIMEDOUT && ex.saw_status == false &&
               std::strstr(error_buffer, "too slow")) {
      cause =
          "no answer from the server within " + std::to_string(limits.answer.count()) + " seconds";
    } else if (code == CURLE_SEND_FAIL_REWIND) {
      cause =
          "the server closed the connection without answering; the request is not sent again, "
          "as the server may have acted on it";
    } else {
      cause = error_buffer[0] ? error_buffer : Curl().easy_strerror(code);
    }
    // The status and headers arrived, the body did not: that is an answer
    // whose body cannot be read, not a missing answer.
    if (ex.headers_done) {
      ex.response.body_error = cause;
      return {std::move(ex.response), ""};
    }
    return {std::nullopt, cause};
  }
  if (!ex.headers_done) {
    // libcurl takes a connection closed inside the headers as their end.
    return {std::nullopt, "connection closed by the server inside the answer's headers"};
  }
  long status = 0;
  Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ex.response.status = static_cast<int>(status);
  return {std::move(ex.response), ""};
}

}  // namespace jss::atlassian
