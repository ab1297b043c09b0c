// The connection under the mail dialogue: a TCP socket that stays
// non-blocking from the name lookup to the close, with OpenSSL on top after
// STARTTLS. Every step waits with poll() for at most the deadline it is
// given, so a server that stops reading, stops answering or stalls the TLS
// handshake can hold the run no longer than that.
#pragma once

#include <netdb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tools/system/name_lookup.h"
#include "tools/system/stop_token.h"

namespace jss::tools::email {

using Deadline = std::chrono::steady_clock::time_point;

using system::Resolver;

class SmtpSocket {
 public:
  enum class Io {
    kOk,
    kTimeout,  // the deadline passed first
    kFailed,   // error() says why
  };

  SmtpSocket();
  ~SmtpSocket();
  SmtpSocket(const SmtpSocket&) = delete;
  SmtpSocket& operator=(const SmtpSocket&) = delete;

  // Looks `host` up and connects to the first address that answers, each
  // address in turn with an equal share of the time left. The
  // lookup runs on a helper thread that is abandoned when the deadline
  // passes, since getaddrinfo() itself cannot be bounded. Failures read
  // "lookup <host>: <cause>" or "<address>: connect: <cause>" (the caller
  // adds its "dial tcp" words).
  Io Connect(const std::string& host, int64_t port, Deadline deadline, const Resolver& resolve);

  // The TLS handshake over the open connection; the certificate is checked
  // against the system's roots (or SSL_CERT_FILE/SSL_CERT_DIR) and `host`.
  Io StartTls(const std::string& host, Deadline deadline);

  // Sends all of `data`.
  Io Write(std::string_view data, Deadline deadline);

  // Appends at least one received byte to `buffer`. A connection closed by
  // the server fails with "EOF".
  Io Read(std::string* buffer, Deadline deadline);

  // Closes at once; a TLS close notice is offered but not waited for.
  void Close();

  // Every later wait also ends, failing with "the run was stopped", when
  // `stop` asks for an abort.
  void set_stop(const system::StopToken* stop) { stop_ = stop; }

  bool open() const { return fd_ >= 0; }
  bool encrypted() const;
  const std::string& error() const { return error_; }

 private:
  // Waits until `events` are possible on the socket.
  Io Wait(short events, Deadline deadline);
  // Turns an OpenSSL failure into WANT_* waiting or a failure text.
  Io AfterTlsCall(int result, Deadline deadline);

  int fd_ = -1;
  std::string error_;
  const system::StopToken* stop_ = nullptr;
  struct Tls;
  std::unique_ptr<Tls> tls_;
};

}  // namespace jss::tools::email
