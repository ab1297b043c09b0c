// The SMTP dialogue (RFC 5321) for one message: connect, greeting, EHLO (or
// HELO), STARTTLS when the server offers it, authentication, MAIL, RCPT,
// DATA, QUIT. The connection itself is in smtp_socket.h, the reply format in
// smtp_reply.h; authentication is in smtp_auth.cc.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tools/email/smtp_reply.h"
#include "tools/email/smtp_socket.h"
#include "tools/system/stop_token.h"

namespace jss::tools::email {

struct SmtpLimits {
  // The name lookup, connecting, the greeting, EHLO or HELO, and STARTTLS
  // with its handshake and second EHLO, together.
  std::chrono::milliseconds connect{10000};
  // From MAIL to the answer after the message.
  std::chrono::milliseconds send{10000};
  // The whole authentication exchange: generous, but a server that never
  // answers must not hold the daily run for ever.
  std::chrono::milliseconds auth{60000};
  // A reply longer than this is not a mail server's: no real reply comes
  // near it, and a peer that streams one must not fill the memory.
  size_t max_reply_bytes = 1 << 20;
  // The run's stop token: an abort ends every wait of the dialogue (within
  // a fifth of a second) as a failure of the connection.
  const system::StopToken* stop = nullptr;
};

class SmtpConnection {
 public:
  explicit SmtpConnection(SmtpLimits limits = {}, Resolver resolve = nullptr);
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // Opens the connection and greets the server; upgrades to TLS when the
  // server announces STARTTLS (certificates checked against the system's
  // roots or SSL_CERT_FILE/SSL_CERT_DIR, and the server name). The error is
  // the whole failure text, e.g. "Mail Error on smtp dial: 554 go away" or
  // "Mail Error: SMTP Connection timed out".
  std::optional<std::string> Connect(const std::string& host, int64_t port);

  // Authenticates when `user` is not empty and the server announced AUTH:
  // PLAIN, else LOGIN, else CRAM-MD5 by the server's list. PLAIN and LOGIN
  // reveal the password, so they are used only over TLS or to this machine.
  std::optional<std::string> Authenticate(const std::string& user, const std::string& password);

  // MAIL FROM (with BODY=8BITMIME, SMTPUTF8 and SIZE when announced), RCPT
  // TO, DATA with the message, then QUIT and close. The error is the refusing
  // reply ("550 no such user") or "Mail Error: SMTP Send timed out".
  std::optional<std::string> Send(const std::string& from, const std::string& to,
                                  const std::string& message);

  // The announced extensions, keyword to parameters.
  const std::map<std::string, std::string>& extensions() const { return extensions_; }
  bool encrypted() const { return socket_.encrypted(); }

 private:
  using Io = SmtpSocket::Io;

  // Sends `wire` (a command line with its CR LF, or the message) and reads
  // the reply, both before `deadline_`.
  Io Exchange(const std::string& wire, SmtpReply* reply);
  Io ReadReply(SmtpReply* reply);
  // Why the last Io failed.
  const std::string& io_error() const { return io_error_; }
  std::optional<std::string> Hello();
  std::optional<std::string> StartTls();
  // Cancels a failed authentication: "*", QUIT, close.
  void AbortAuth();
  void Quit();

  SmtpLimits limits_;
  Resolver resolve_;
  Deadline deadline_;
  SmtpSocket socket_;
  std::string host_;
  bool loopback_ = false;
  std::map<std::string, std::string> extensions_;
  std::string buffer_;  // received, not yet taken
  std::string io_error_;
};

}  // namespace jss::tools::email
