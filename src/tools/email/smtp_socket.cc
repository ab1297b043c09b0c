/*
 * Carries bytes over a non-blocking TCP socket that can be switched to TLS in mid-connection.
 * Connect opens `fd_`, StartTls puts a TLS session on the same descriptor, and from then on Read
 * and Write go through that session. They try the operation first and, when it would block, sleep
 * in Wait, which watches both the deadline and the stop token. A kFailed leaves its cause in
 * `error_`; a kTimeout sets no text.
 */
#include "tools/email/smtp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tools/system/sys_error.h"

namespace jss::tools::email {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the oldest entry from the thread's OpenSSL error queue. The TLS loops clear that queue
// before each call, so that an old entry is not reported as the cause of a new failure.
std::string OpenSslError() {
  const unsigned long e = ERR_get_error();
  if (e == 0) return "TLS failure";
  char buffer[256];
  ERR_error_string_n(e, buffer, sizeof buffer);
  return buffer;
}

constexpr int kStopPollMilliseconds = 200;

// A deadline in the past gives 0, never a negative number, which poll() would take as "wait
// without end".
int MillisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
}

}  // namespace

// Owns both OpenSSL objects, either of which may be null when the setup stopped halfway.
// `established` turns true after a complete handshake, and until then the connection counts as
// unencrypted.
struct SmtpSocket::Tls {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  bool established = false;
  ~Tls() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

SmtpSocket::SmtpSocket() = default;

SmtpSocket::~SmtpSocket() {
  Close();
}

bool SmtpSocket::encrypted() const {
  return tls_ && tls_->established;
}

// May be called repeatedly, and on a socket that was never opened. The TLS goodbye needs the
// descriptor, so it comes before close(). Freeing the session does not close a descriptor given by
// SSL_set_fd, which is why that is done here.
void SmtpSocket::Close() {
  if (encrypted()) SSL_shutdown(tls_->ssl);  // one non-blocking try
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// With a stop token and 450 ms left, it polls for up to 200, 200 and 50 ms and looks at the token
// before each slice.
SmtpSocket::Io SmtpSocket::Wait(short events, Deadline deadline) {
  for (;;) {
    if (stop_ && stop_->abort_requested()) {
      error_ = "the run was stopped";
      return Io::kFailed;
    }
    int wait = MillisecondsLeft(deadline);
    // In slices, so that an abort is seen while the server stays silent.
    if (stop_) wait = std::min(wait, kStopPollMilliseconds);
    pollfd p{fd_, events, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error_ = system::ErrnoText(errno);
      return Io::kFailed;
    }
    if (ready == 0) {
      // Zero may just mean that a slice ran out; it is a timeout once the deadline itself has
      // passed.
      if (Clock::now() < deadline) continue;
      return Io::kTimeout;
    }
    return Io::kOk;  // ready, or an error that the next call reports
  }
}

// Tries the looked-up addresses in order until one accepts, and reports the last address's error
// when none does.
SmtpSocket::Io SmtpSocket::Connect(const std::string& host, int64_t port, Deadline deadline,
                                   const Resolver& resolve) {
  Close();
  const std::string address = host + ":" + std::to_string(port);
  if (port < 0 || port > 65535) {
    error_ = address + ": invalid port";
    return Io::kFailed;
  }
  system::LookupResult lookup =
      system::LookUp(host, std::to_string(port), deadline, resolve, stop_);
  if (lookup.status == system::LookupResult::Status::kTimeout) return Io::kTimeout;
  if (lookup.status == system::LookupResult::Status::kAborted) {
    error_ = "the run was stopped";
    return Io::kFailed;
  }
  if (lookup.rc != 0) {
    error_ = "lookup " + host + ": " + gai_strerror(lookup.rc);
    return Io::kFailed;
  }
  addrinfo* found = lookup.addresses.get();
  std::string last_error = "no address";
  size_t left = 0;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) ++left;
  // `left` counts the current address too. With three addresses and 9 s to go, the first may take
  // 3 s, the second half of the remaining 6 s, and the last all that is left.
  for (addrinfo* ai = found; ai; ai = ai->ai_next, --left) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    // Stored before the connection stands, because Wait polls `fd_` and Close releases it.
    fd_ = fd;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      int err = errno;
      if (err == EINPROGRESS) {
        // A dead address gets its share of the time left, not all of it,
        // so that the next address is tried (as Go's dialer does).
        const Deadline share = Clock::now() + (deadline - Clock::now()) / left;
        const Io io = Wait(POLLOUT, left > 1 ? share : deadline);
        if (io == Io::kTimeout && left > 1) {
          last_error = "connect: timed out";
          Close();
          continue;
        }
        // An abort, a poll failure or the end of the whole deadline stops the search; further
        // addresses would not help.
        if (io != Io::kOk) {
          Close();
          return io;
        }
        // Being writable just means that the attempt is over. SO_ERROR tells how it ended, with 0
        // for connected.
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
      if (err != 0) {
        last_error = "connect: " + system::ErrnoText(err);
        Close();
        continue;
      }
    }
    // Turns off Nagle's algorithm, so that short command lines leave at once instead of waiting
    // for more data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Io::kOk;
  }
  error_ = address + ": " + last_error;
  return Io::kFailed;
}

// Decides what follows an SSL call that did not succeed: kOk means the socket is ready and the
// same call must be repeated. It has to run right after that call, since SSL_get_error and the
// code below read the error queue and errno.
SmtpSocket::Io SmtpSocket::AfterTlsCall(int result, Deadline deadline) {
  switch (SSL_get_error(tls_->ssl, result)) {
    // The direction comes from OpenSSL, not from the caller: a TLS write may have to read first,
    // and the reverse.
    case SSL_ERROR_WANT_READ:
      return Wait(POLLIN, deadline);
    case SSL_ERROR_WANT_WRITE:
      return Wait(POLLOUT, deadline);
    case SSL_ERROR_ZERO_RETURN:
      error_ = "EOF";
      return Io::kFailed;
    case SSL_ERROR_SYSCALL:
      // A zero errno means that the peer closed the connection without a TLS goodbye. An entry in
      // OpenSSL's queue is more exact and replaces either text.
      error_ = errno != 0 ? system::ErrnoText(errno) : "EOF";
      if (ERR_peek_error() != 0) error_ = OpenSslError();
      return Io::kFailed;
    default:
      error_ = OpenSslError();
      return Io::kFailed;
  }
}

// Needs a connected `fd_`. The peer's certificate and its name are checked during the handshake,
// so a mismatch makes SSL_connect fail and `established` stays false.
SmtpSocket::Io SmtpSocket::StartTls(const std::string& host, Deadline deadline) {
  tls_ = std::make_unique<Tls>();
  tls_->ctx = SSL_CTX_new(TLS_client_method());
  if (!tls_->ctx) {
    error_ = OpenSslError();
    return Io::kFailed;
  }
  SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
  // The system's roots, or those named by SSL_CERT_FILE and SSL_CERT_DIR.
  SSL_CTX_set_default_verify_paths(tls_->ctx);
  SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_PEER, nullptr);
  tls_->ssl = SSL_new(tls_->ctx);
  if (!tls_->ssl) {
    error_ = OpenSslError();
    return Io::kFailed;
  }
  SSL* ssl = tls_->ssl;
  // With partial writes SSL_write returns after part of a long message, which lets Write look at
  // the deadline between the pieces.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  in6_addr ip;
  // An address literal is compared with the certificate's IP entries, and no server name is sent,
  // as that TLS extension carries DNS names. `ip` just receives the result of the test; in6_addr
  // is large enough for both families.
  if (inet_pton(AF_INET, host.c_str(), &ip) == 1 || inet_pton(AF_INET6, host.c_str(), &ip) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
  SSL_set_fd(ssl, fd_);
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_connect(ssl);
    if (rc == 1) break;
    // Read before AfterTlsCall so that a rejected certificate can be reported by its reason
    // instead of OpenSSL's general handshake error.
    const long verify = SSL_get_verify_result(ssl);
    const Io io = AfterTlsCall(rc, deadline);
    if (io == Io::kOk) continue;
    if (io == Io::kFailed && verify != X509_V_OK) {
      error_ =
          std::string("certificate verification failed: ") + X509_verify_cert_error_string(verify);
    }
    return io;
  }
  tls_->established = true;
  return Io::kOk;
}

// Returns kOk once all bytes are handed over; a failure or timeout may come after part of them has
// gone out.
SmtpSocket::Io SmtpSocket::Write(std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    // A peer that keeps accepting data never leads to Wait, so the deadline is checked here as
    // well.
    if (Clock::now() >= deadline) return Io::kTimeout;
    const size_t chunk = std::min<size_t>(data.size(), INT_MAX);
    if (encrypted()) {
      ERR_clear_error();
      errno = 0;
      const int n = SSL_write(tls_->ssl, data.data(), static_cast<int>(chunk));
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (Io io = AfterTlsCall(n, deadline); io != Io::kOk) return io;
      continue;
    }
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    const ssize_t n = ::send(fd_, data.data(), chunk, MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error_ = system::ErrnoText(errno);
      return Io::kFailed;
    }
    if (Io io = Wait(POLLOUT, deadline); io != Io::kOk) return io;
  }
  return Io::kOk;
}

// Appends what one successful read delivers, at least one byte, and leaves it to the caller to see
// whether a reply is complete.
SmtpSocket::Io SmtpSocket::Read(std::string* buffer, Deadline deadline) {
  char chunk[16384];
  for (;;) {
    // A server that keeps sending cannot keep the reader past its deadline.
    if (Clock::now() >= deadline) return Io::kTimeout;
    // Reading comes before waiting, because the session may hold decrypted bytes that poll() on
    // the descriptor would not report.
    if (encrypted()) {
      ERR_clear_error();
      errno = 0;
      const int n = SSL_read(tls_->ssl, chunk, sizeof chunk);
      if (n > 0) {
        buffer->append(chunk, static_cast<size_t>(n));
        return Io::kOk;
      }
      if (Io io = AfterTlsCall(n, deadline); io != Io::kOk) return io;
      continue;
    }
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer->append(chunk, static_cast<size_t>(n));
      return Io::kOk;
    }
    // Zero from recv() is an orderly close by the peer, not an empty read.
    if (n == 0) {
      error_ = "EOF";
      return Io::kFailed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error_ = system::ErrnoText(errno);
      return Io::kFailed;
    }
    if (Io io = Wait(POLLIN, deadline); io != Io::kOk) return io;
  }
}

}  // namespace jss::tools::email
