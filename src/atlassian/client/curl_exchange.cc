/*
 * Carries one HTTP exchange through libcurl's callbacks. The header and body callbacks fill the
 * response and stamp last_activity, the upload callback hands out the request body, and the
 * progress callback measures those stamps against the limits. The socket callbacks keep the list
 * of newly opened sockets from which the progress callback learns that TCP is up. A callback that
 * ends the transfer on a limit or a stop first writes abort_cause, because libcurl itself reports
 * just a general abort. Limits, sockets, handle and start time must be set before the transfer
 * begins.
 */
#include "atlassian/client/curl_exchange.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace jss::atlassian {
namespace {

// Gives an empty text for a code not listed, so an HTTP/2 answer with status 299 gets the status
// text "299 " with nothing after the space.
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

// getpeername fails while a non-blocking connect is still under way, which makes its success a
// sign that the TCP connection is up.
bool HasPeer(curl_socket_t fd) {
  sockaddr_storage peer;
  socklen_t length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

}  // namespace

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_activity = Clock::now();
  // Trailers of a chunked body come here too: they are not the answer's
  // headers, and a Location among them must not redirect anything.
  if (ex->headers_done) return size * n;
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
    // With no non-space character left, find_first_not_of gives npos; the min turns that into
    // erasing the whole text.
    rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
    // atoi stops at the first non-digit: "404 Not Found" gives 404, and the full text stays
    // available as status_text. A line without a number gives 0.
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
    // An interim status such as 100 leaves headers_done unset, so the final status line that
    // follows its blank line is still read.
    if (ex->saw_status && ex->response.status >= 200) ex->headers_done = true;
    return size * n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive, so "Location" and "location" must compare equal. If a
    // header is repeated, the last value wins.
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
  // Checked before appending, so the stored body stays within the cap; a body of exactly
  // max_body_bytes is still accepted.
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
  // Once the view is used up the count is 0, which libcurl takes as the end of the request body.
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
  // A reused connection opens no socket, so the list stays empty and OnProgress skips the connect
  // and handshake phases.
  if (fd >= 0) static_cast<Sockets*>(user)->fresh.push_back(fd);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto& fresh = static_cast<Sockets*>(user)->fresh;
  // Forgotten before the close: the system may give the same number to an unrelated descriptor,
  // which HasPeer must not be asked about.
  fresh.erase(std::remove(fresh.begin(), fresh.end(), fd), fresh.end());
  return ::close(fd);
}

// libcurl calls this regularly even when no data moves, and a nonzero return aborts the transfer.
// The checks go from the widest to the phase under way: the stop request, the whole exchange,
// connect, handshake, then silence.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  const NetworkLimits& limits = *ex->limits;
  if (limits.stop && limits.stop->abort_requested()) {
    ex->abort_cause = "the run was stopped";
    return 1;
  }
  const Clock::time_point now = Clock::now();
  if (now - ex->start > limits.exchange) {
    ex->abort_cause =
        "no complete answer within " + std::to_string(limits.exchange.count()) + " seconds";
    return 1;
  }
  const bool fresh = !ex->sockets->fresh.empty();
  if (fresh && !ex->connected) {
    // libcurl may try several addresses at once, so one connected socket among them is enough.
    for (curl_socket_t fd : ex->sockets->fresh) {
      if (HasPeer(fd)) ex->connected = ex->last_activity = now;
    }
    if (!ex->connected) {
      // Returning here keeps the silence limit out of the connect phase, where no answer can be
      // expected yet.
      if (now - ex->start <= limits.connect) return 0;
      ex->abort_cause = "connection attempt timed out after " +
                        std::to_string(limits.connect.count()) + " seconds";
      return 1;
    }
  }
  if (fresh && ex->https && !ex->handshaken) {
    // libcurl reports zero here until the TLS handshake is complete.
    curl_off_t handshaken_us = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
    if (handshaken_us == 0) {
      // Counted from the moment TCP came up, so a slow connect does not eat into the time for the
      // handshake.
      if (now - *ex->connected <= limits.tls_handshake) return 0;
      ex->abort_cause = "TLS handshake timeout";
      return 1;
    }
    ex->handshaken = true;
    // The wait for the answer starts now, not at the connect.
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

}  // namespace jss::atlassian
