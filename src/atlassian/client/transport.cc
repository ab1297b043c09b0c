#include "atlassian/client/transport.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <mutex>

#include "atlassian/client/curl_exchange.h"
#include "atlassian/client/proxy.h"
#include "atlassian/client/url.h"

namespace jss::atlassian {

struct CurlTransport::State {
  CURL* curl = nullptr;
  NetworkLimits limits;
  GetEnvFunction getenv;
  // Outlives every connection: libcurl calls the socket callbacks of a
  // connection as long as it keeps the connection.
  Sockets sockets;
  tools::system::Resolver resolve;
};

namespace {

// Where the connection goes: the proxy, or the server itself.
struct Peer {
  std::string host;
  std::string port;
};

Peer PeerOf(const HttpRequest& request, const std::string& proxy) {
  if (proxy.empty()) return {request.host, request.port};
  // A proxy variable may leave out the scheme, as curl allows.
  const std::string address = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
  auto parsed = ParseUrl(address);
  if (auto* url = std::get_if<Url>(&parsed)) {
    // Without a port a proxy listens on 1080, as curl takes it.
    const std::string port = url->Port();
    return {url->Hostname(), url->host.ends_with(":" + port) ? port : "1080"};
  }
  return {"", ""};
}

bool IsAddress(const std::string& host) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// "host:port:address,address" for CURLOPT_RESOLVE.
std::string ResolveEntry(const Peer& peer, const addrinfo* found) {
  std::string entry = peer.host + ":" + peer.port + ":";
  bool first = true;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    const void* where =
        ai->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr)
            : &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    if (!::inet_ntop(ai->ai_family, where, text, sizeof text)) continue;
    entry += first ? "" : ",";
    entry += ai->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
    first = false;
  }
  return entry;
}

}  // namespace

CurlTransport::CurlTransport(NetworkLimits limits, GetEnvFunction getenv,
                             tools::system::Resolver resolve)
    : state_(std::make_unique<State>()) {
  state_->limits = limits;
  state_->getenv = getenv ? std::move(getenv) : [](const char* name) { return std::getenv(name); };
  state_->resolve = resolve ? std::move(resolve) : tools::system::Resolver(::getaddrinfo);
}

CurlTransport::~CurlTransport() {
  if (state_->curl) curl_easy_cleanup(state_->curl);
}

HttpExchange CurlTransport::RoundTrip(const HttpRequest& request) {
  // The run is ending unrecorded: nothing new may go out.
  if (state_->limits.stop && state_->limits.stop->halt_requested()) {
    return {std::nullopt, "the request was not sent: the run was stopped"};
  }
  if (!state_->curl) {
    // Once per process, whichever worker's transport comes first.
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    state_->curl = curl_easy_init();
    if (!state_->curl) return {std::nullopt, "cannot set up the HTTP client"};
  }
  CURL* curl = state_->curl;
  // A reset keeps the open connections and TLS sessions for reuse.
  curl_easy_reset(curl);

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

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* file = state_->getenv("SSL_CERT_FILE"); file && *file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  }
  if (const char* dir = state_->getenv("SSL_CERT_DIR"); dir && *dir) {
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  }

  // Proxies by the conventional variables, upper case included (libcurl
  // alone would ignore HTTP_PROXY), NO_PROXY decided here as well, so that
  // this code knows which name the connection needs.
  const std::string scheme = request.url.substr(0, request.url.find(':'));
  const std::string proxy = ProxyFor(scheme, request.host, state_->getenv);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  // Only the real server's answer counts: a proxy's "200 Connection
  // established" and its headers never reach the answer, and a proxy's
  // refusal of the tunnel is a failure, not Jira's status.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Cleaning up never waits for a name lookup of libcurl's own.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  const auto via_proxy = [&](const std::string& cause) {
    return proxy.empty() ? cause : "via proxy " + HidePassword(proxy) + ": " + cause;
  };

  // The name is looked up here, inside the connect limit, on a thread that
  // is abandoned when the limit passes: libcurl's own lookup can neither be
  // bounded by it nor abandoned.
  const Peer peer = PeerOf(request, proxy);
  struct curl_slist* resolved = nullptr;
  if (!peer.host.empty() && !IsAddress(peer.host)) {
    tools::system::LookupResult lookup = tools::system::LookUp(
        peer.host, peer.port, ex.start + limits.connect, state_->resolve, limits.stop);
    using Status = tools::system::LookupResult::Status;
    if (lookup.status == Status::kTimeout) {
      return {std::nullopt, via_proxy("name lookup of " + peer.host + " timed out after " +
                                      std::to_string(limits.connect.count()) + " seconds")};
    }
    if (lookup.status == Status::kAborted) return {std::nullopt, "the run was stopped"};
    if (lookup.rc != 0) {
      return {std::nullopt, std::string(proxy.empty() ? "Could not resolve host: "
                                                      : "Could not resolve proxy: ") +
                                peer.host};
    }
    resolved = curl_slist_append(nullptr, ResolveEntry(peer, lookup.addresses.get()).c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved);
  }

  // libcurl's own limit covers TCP and TLS together; the progress callback
  // holds each to its own limit, this one only backs it up.
  curl_easy_setopt(
      curl, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((limits.connect + limits.tls_handshake + std::chrono::seconds(1)) /
                        std::chrono::milliseconds(1)));
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &state_->sockets);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &state_->sockets);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(limits.keep_alive.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(limits.keep_alive.count()));
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idle.count()));
  // The progress callback holds the answer to its limit; libcurl's own
  // speed check backs it up.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.answer.count() + 2));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>((limits.exchange + std::chrono::seconds(2)) /
                                     std::chrono::milliseconds(1)));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);

  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // The body comes from a callback that cannot rewind: should a reused
    // connection break after the request went out, libcurl fails the
    // request instead of silently sending it once more.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  struct curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + (value.empty() ? ";" : ": " + value)).c_str());
  }
  // No "Expect: 100-continue" round trip before the body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolved);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (code != CURLE_OK) {
    std::string cause;
    if (!ex.abort_cause.empty()) {
      cause = ex.abort_cause;
    } else if (code == CURLE_OPERATION_TIMEDOUT && ex.saw_status == false &&
               std::strstr(error_buffer, "too slow")) {
      cause =
          "no answer from the server within " + std::to_string(limits.answer.count()) + " seconds";
    } else if (code == CURLE_SEND_FAIL_REWIND || (code == CURLE_GOT_NOTHING && !ex.saw_status)) {
      // The same words for a fresh connection and a reused one.
      cause =
          "the server closed the connection without answering; the request is not sent again, "
          "as the server may have acted on it";
    } else {
      cause = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    }
    // The status and headers arrived, the body did not: that is an answer
    // whose body cannot be read, not a missing answer.
    if (ex.headers_done) {
      ex.response.body_error = cause;
      return {std::move(ex.response), ""};
    }
    return {std::nullopt, ex.saw_status ? cause : via_proxy(cause)};
  }
  if (!ex.headers_done) {
    // libcurl takes a connection closed inside the headers as their end.
    return {std::nullopt, "connection closed by the server inside the answer's headers"};
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  ex.response.status = static_cast<int>(status);
  return {std::move(ex.response), ""};
}

}  // namespace jss::atlassian
