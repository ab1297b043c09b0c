#include "atlassian/client/transport.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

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

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host.starts_with("127.") || host == "::1";
}

const char* Env(const GetEnvFunction& getenv, const char* upper, const char* lower) {
  const char* v = getenv(upper);
  if (v && *v) return v;
  v = getenv(lower);
  return v && *v ? v : nullptr;
}

// What the callbacks of one exchange fill in.
struct Exchange {
  HttpResponse response;
  bool saw_status = false;
  Clock::time_point start;
  const NetworkLimits* limits = nullptr;
  bool https = false;
  std::string abort_cause;
  CURL* curl = nullptr;
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string line = Trim(std::string(data, size * n));
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (100 Continue) or proxy answer came
    // before; only the last answer counts.
    ex->response = HttpResponse{};
    ex->saw_status = true;
    const size_t sp = line.find(' ');
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    ex->response.status = std::atoi(rest.c_str());
    const size_t reason_at = rest.find(' ');
    const std::string reason =
        reason_at == std::string::npos ? "" : Trim(rest.substr(reason_at + 1));
    ex->response.status_text = std::to_string(ex->response.status) + " " +
                               (reason.empty() ? StandardReason(ex->response.status) : reason);
    return size * n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "location") ex->response.location = Trim(line.substr(colon + 1));
    if (name == "content-type") ex->response.content_type = Trim(line.substr(colon + 1));
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Exchange*>(user)->response.body.append(data, size * n);
  return size * n;
}

// Enforces the separate limits on the TCP connection and the TLS handshake,
// which libcurl only knows as one connection limit.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (!ex->https) return 0;
  curl_off_t connected_us = 0, handshaken_us = 0;
  Curl().easy_getinfo(ex->curl, CURLINFO_CONNECT_TIME_T, &connected_us);
  Curl().easy_getinfo(ex->curl, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
  if (connected_us > 0 && handshaken_us == 0) {
    const auto in_handshake = Clock::now() - ex->start - std::chrono::microseconds(connected_us);
    if (in_handshake > ex->limits->tls_handshake) {
      ex->abort_cause = "TLS handshake timeout";
      return 1;
    }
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
    Curl().global_init(CURL_GLOBAL_DEFAULT);
    state_->curl = Curl().easy_init();
    if (!state_->curl) return {std::nullopt, "cannot set up the HTTP client"};
  }
  CURL* curl = state_->curl;
  // A reset keeps the open connections and TLS sessions for reuse.
  Curl().easy_reset(curl);

  const NetworkLimits& limits = state_->limits;
  Exchange ex;
  ex.start = Clock::now();
  ex.limits = &limits;
  ex.https = request.url.starts_with("https:");
  ex.curl = curl;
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
  std::string hostname;
  {
    const size_t start = request.url.find("//");
    const size_t end = request.url.find_first_of("/?#", start == std::string::npos ? 0 : start + 2);
    std::string authority = request.url.substr(start + 2, end - start - 2);
    if (authority.starts_with("[")) {
      hostname = authority.substr(1, authority.find(']') - 1);
    } else {
      hostname = authority.substr(0, authority.rfind(':'));
    }
  }
  const std::string proxy = ProxyFor(scheme, hostname, state_->getenv);
  Curl().easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (const char* no_proxy = Env(state_->getenv, "NO_PROXY", "no_proxy")) {
    Curl().easy_setopt(curl, CURLOPT_NOPROXY, no_proxy);
  }

  Curl().easy_setopt(
      curl, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((limits.connect + limits.tls_handshake) / std::chrono::milliseconds(1)));
  Curl().easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  Curl().easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(limits.keep_alive.count()));
  Curl().easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(limits.keep_alive.count()));
  Curl().easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idle.count()));
  Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.answer.count()));
  Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);

  Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    Curl().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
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
    } else {
      cause = error_buffer[0] ? error_buffer : Curl().easy_strerror(code);
    }
    return {std::nullopt, cause};
  }
  long status = 0;
  Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ex.response.status = static_cast<int>(status);
  return {std::move(ex.response), ""};
}

}  // namespace jss::atlassian
