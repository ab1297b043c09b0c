// The SMTP dialogue (RFC 5321) for one message: connect, greeting, EHLO (or
// HELO), STARTTLS when the server offers it, authentication, MAIL, RCPT,
// DATA, QUIT. Over POSIX sockets, with OpenSSL for the encrypted part.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace jss::tools::email {

struct SmtpLimits {
  // Connecting, the greeting and EHLO or HELO together.
  std::chrono::milliseconds connect{10000};
  // From MAIL to the answer after the message.
  std::chrono::milliseconds send{10000};
  // Each answer during authentication: generous, but a server that never
  // answers must not hold the daily run for ever.
  std::chrono::milliseconds auth{60000};
};

class SmtpConnection {
 public:
  explicit SmtpConnection(SmtpLimits limits = {});
  ~SmtpConnection();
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
  bool encrypted() const;

 private:
  struct Reply {
    int code = 0;
    std::string text;  // the reply's lines joined by "\n"
    std::string Error() const;
  };
  enum class Io { kOk, kTimeout, kFailed };

  Io WriteLine(const std::string& line);
  Io WriteAll(const std::string& data);
  Io ReadReply(Reply* reply);
  Io ReadLine(std::string* line);
  std::optional<std::string> Hello(Reply* reply);
  std::optional<std::string> StartTls();
  void Quit();
  void CloseSocket();

  SmtpLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  int fd_ = -1;
  std::string host_;
  bool loopback_ = false;
  std::map<std::string, std::string> extensions_;
  std::string buffer_;    // received, not yet taken
  std::string io_error_;  // why the last Io failed
  struct Tls;
  std::unique_ptr<Tls> tls_;
};

}  // namespace jss::tools::email
