#include "tools/email/smtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/email/mime.h"
#include "tools/system/sys_error.h"

namespace jss::tools::email {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kConnectTimeout = "Mail Error: SMTP Connection timed out";
constexpr const char* kSendTimeout = "Mail Error: SMTP Send timed out";

std::string Base64(std::string_view bytes) {
  std::string out = Base64Lines(bytes);
  std::string flat;
  for (char c : out) {
    if (c != '\r' && c != '\n') flat += c;
  }
  return flat;
}

std::optional<std::string> Unbase64(const std::string& text) {
  std::string out((text.size() / 4 + 1) * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (text.size() >= 1 && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

std::string CramMd5(const std::string& user, const std::string& password,
                    const std::string& challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return user + " " + hex;
}

// The names under which the server is surely this machine; other loopback
// addresses may be forwarded elsewhere.
bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::string OpenSslError() {
  const unsigned long e = ERR_get_error();
  if (e == 0) return "TLS failure";
  char buffer[256];
  ERR_error_string_n(e, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

struct SmtpConnection::Tls {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~Tls() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

std::string SmtpConnection::Reply::Error() const {
  char code_text[8];
  std::snprintf(code_text, sizeof code_text, "%03d", code);
  return std::string(code_text) + " " + text;
}

SmtpConnection::SmtpConnection(SmtpLimits limits) : limits_(limits) {}

SmtpConnection::~SmtpConnection() {
  CloseSocket();
}

bool SmtpConnection::encrypted() const {
  return tls_ && tls_->ssl;
}

void SmtpConnection::CloseSocket() {
  if (tls_ && tls_->ssl) SSL_shutdown(tls_->ssl);
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SmtpConnection::Io SmtpConnection::WriteAll(const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return Io::kTimeout;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(
        &p, 1,
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Io::kTimeout;
    ssize_t n;
    if (encrypted()) {
      n = SSL_write(tls_->ssl, data.data() + sent, static_cast<int>(data.size() - sent));
      if (n <= 0) {
        io_error_ = OpenSslError();
        return Io::kFailed;
      }
    } else {
      n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        io_error_ = system::ErrnoText(errno);
        return Io::kFailed;
      }
    }
    sent += static_cast<size_t>(n);
  }
  return Io::kOk;
}

SmtpConnection::Io SmtpConnection::WriteLine(const std::string& line) {
  return WriteAll(line + "\r\n");
}

SmtpConnection::Io SmtpConnection::ReadLine(std::string* line) {
  for (;;) {
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      buffer_.erase(0, nl + 1);
      return Io::kOk;
    }
    if (!(encrypted() && SSL_pending(tls_->ssl) > 0)) {
      const auto left = deadline_ - Clock::now();
      if (left <= Clock::duration::zero()) return Io::kTimeout;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(
          &p, 1,
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) +
              1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return Io::kTimeout;
    }
    char chunk[4096];
    ssize_t n;
    if (encrypted()) {
      n = SSL_read(tls_->ssl, chunk, sizeof chunk);
      if (n <= 0) {
        io_error_ = SSL_get_error(tls_->ssl, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN
                        ? "EOF"
                        : OpenSslError();
        return Io::kFailed;
      }
    } else {
      n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        io_error_ = system::ErrnoText(errno);
        return Io::kFailed;
      }
      if (n == 0) {
        io_error_ = "EOF";
        return Io::kFailed;
      }
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

SmtpConnection::Io SmtpConnection::ReadReply(Reply* reply) {
  *reply = Reply{};
  for (bool first = true;; first = false) {
    std::string line;
    if (Io io = ReadLine(&line); io != Io::kOk) return io;
    if (line.size() < 3 || line[0] < '0' || line[0] > '9') {
      io_error_ = "short response: " + line;
      return Io::kFailed;
    }
    const int code = std::atoi(line.substr(0, 3).c_str());
    if (first) reply->code = code;
    if (!first) reply->text += "\n";
    reply->text += line.size() > 4 ? line.substr(4) : "";
    if (line.size() < 4 || line[3] != '-') return Io::kOk;
  }
}

std::optional<std::string> SmtpConnection::Hello(Reply* reply) {
  extensions_.clear();
  if (Io io = WriteLine("EHLO localhost"); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on Hello: " + io_error_;
  }
  if (Io io = ReadReply(reply); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on Hello: " + io_error_;
  }
  if (reply->code == 250) {
    size_t start = reply->text.find('\n');
    while (start != std::string::npos) {
      const size_t end = reply->text.find('\n', start + 1);
      const std::string line =
          reply->text.substr(start + 1, end == std::string::npos ? end : end - start - 1);
      const size_t sp = line.find(' ');
      std::string keyword = line.substr(0, sp);
      for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      extensions_[keyword] = sp == std::string::npos ? "" : line.substr(sp + 1);
      start = end;
    }
    return std::nullopt;
  }
  if (Io io = WriteLine("HELO localhost"); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on Hello: " + io_error_;
  }
  if (Io io = ReadReply(reply); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on Hello: " + io_error_;
  }
  if (reply->code != 250) return "Mail Error on Hello: " + reply->Error();
  return std::nullopt;
}

std::optional<std::string> SmtpConnection::StartTls() {
  const auto fail = [](const std::string& why) { return "Mail Error on STARTTLS: " + why; };
  Reply reply;
  if (Io io = WriteLine("STARTTLS"); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : fail(io_error_);
  }
  if (Io io = ReadReply(&reply); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : fail(io_error_);
  }
  if (reply.code != 220) return fail(reply.Error());

  tls_ = std::make_unique<Tls>();
  tls_->ctx = SSL_CTX_new(TLS_client_method());
  if (!tls_->ctx) return fail(OpenSslError());
  SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
  // The system's roots, or those named by SSL_CERT_FILE and SSL_CERT_DIR.
  SSL_CTX_set_default_verify_paths(tls_->ctx);
  SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(tls_->ctx);
  if (!ssl) return fail(OpenSslError());
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  in6_addr ip;
  if (inet_pton(AF_INET, host_.c_str(), &ip) == 1 || inet_pton(AF_INET6, host_.c_str(), &ip) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host_.c_str(), 0);
    SSL_set_tlsext_host_name(ssl, host_.c_str());
  }
  SSL_set_fd(ssl, fd_);
  // The handshake is done on a blocking socket bounded by the connect limit.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
  if (left.count() <= 0) {
    SSL_free(ssl);
    return kConnectTimeout;
  }
  timeval tv{static_cast<time_t>(left.count() / 1000000),
             static_cast<suseconds_t>(left.count() % 1000000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (SSL_connect(ssl) != 1) {
    const long verify = SSL_get_verify_result(ssl);
    std::string why = verify != X509_V_OK ? std::string("certificate verification failed: ") +
                                                X509_verify_cert_error_string(verify)
                                          : OpenSslError();
    SSL_free(ssl);
    if (Clock::now() >= deadline_) return kConnectTimeout;
    return fail(why);
  }
  timeval none{0, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  tls_->ssl = ssl;
  return std::nullopt;
}

std::optional<std::string> SmtpConnection::Connect(const std::string& host, int64_t port) {
  host_ = host;
  loopback_ = IsLoopbackHost(host);
  deadline_ = Clock::now() + limits_.connect;
  const std::string address = host + ":" + std::to_string(port);
  const std::string dial_error = "Mail Error on dialing with encryption type None: dial tcp ";

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (port < 0 || port > 65535) return dial_error + address + ": invalid port";
  if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    return dial_error + "lookup " + host + ": " + gai_strerror(rc);
  }
  std::string last_error = "no address";
  for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      pollfd p{fd, POLLOUT, 0};
      const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready == 0) {
        ::close(fd);
        ::freeaddrinfo(found);
        return kConnectTimeout;
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      errno = err;
    }
    if (rc != 0) {
      last_error = "connect: " + system::ErrnoText(errno);
      ::close(fd);
      continue;
    }
    ::fcntl(fd, F_SETFL, flags);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) return dial_error + address + ": " + last_error;

  Reply reply;
  if (Io io = ReadReply(&reply); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on smtp dial: " + io_error_;
  }
  if (reply.code != 220) return "Mail Error on smtp dial: " + reply.Error();
  if (auto error = Hello(&reply)) return error;
  if (extensions_.count("STARTTLS")) {
    if (auto error = StartTls()) return error;
    if (auto error = Hello(&reply)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> SmtpConnection::Authenticate(const std::string& user,
                                                        const std::string& password) {
  auto auth = extensions_.find("AUTH");
  if (user.empty() || auth == extensions_.end()) return std::nullopt;
  const std::string& offered = auth->second;
  const bool safe_for_password = encrypted() || loopback_;
  std::string mechanism;
  bool refused_in_clear = false;
  for (const char* m : {"PLAIN", "LOGIN", "CRAM-MD5"}) {
    if (offered.find(m) == std::string::npos) continue;
    if (std::string(m) != "CRAM-MD5" && !safe_for_password) {
      refused_in_clear = true;
      continue;
    }
    mechanism = m;
    break;
  }
  if (mechanism.empty()) {
    if (refused_in_clear) return "Mail Error on Auth: unencrypted connection";
    return "Mail Error on determining auth type, " + offered + " is not supported";
  }

  deadline_ = Clock::now() + limits_.auth;
  const auto abort = [&](const std::string& why) {
    WriteLine("*");
    Reply ignored;
    ReadReply(&ignored);
    Quit();
    CloseSocket();
    return "Mail Error on Auth: " + why;
  };
  std::string command = "AUTH " + mechanism;
  if (mechanism == "PLAIN") command += " " + Base64(std::string(1, '\0') + user + '\0' + password);
  if (mechanism == "LOGIN") command += " " + Base64(user);
  std::string line = command;
  for (;;) {
    Reply reply;
    if (WriteLine(line) != Io::kOk || ReadReply(&reply) != Io::kOk) {
      const std::string why = io_error_.empty() ? "no answer from the server" : io_error_;
      CloseSocket();
      return "Mail Error on Auth: " + why;
    }
    if (reply.code == 235) return std::nullopt;
    if (reply.code != 334) return abort(reply.Error());
    const std::optional<std::string> challenge = Unbase64(reply.text);
    if (!challenge) return abort("illegal base64 data in challenge");
    if (mechanism == "LOGIN" && challenge->find("Username") != std::string::npos) {
      line = Base64(user);
    } else if (mechanism == "LOGIN" && challenge->find("Password") != std::string::npos) {
      line = Base64(password);
    } else if (mechanism == "CRAM-MD5") {
      line = Base64(CramMd5(user, password, *challenge));
    } else {
      return abort("unexpected server challenge");
    }
  }
}

void SmtpConnection::Quit() {
  if (fd_ < 0) return;
  if (WriteLine("QUIT") == Io::kOk) {
    Reply ignored;
    ReadReply(&ignored);
  }
}

std::optional<std::string> SmtpConnection::Send(const std::string& from, const std::string& to,
                                                const std::string& message) {
  deadline_ = Clock::now() + limits_.send;
  std::optional<std::string> failure;
  bool timed_out = false;
  // Sends `wire` (a command line or the whole message) and judges the reply.
  const auto step = [&](const std::string& wire, auto accept) {
    if (failure || timed_out) return;
    Reply reply;
    Io io = WriteAll(wire);
    if (io == Io::kOk) io = ReadReply(&reply);
    if (io == Io::kTimeout) {
      timed_out = true;
    } else if (io == Io::kFailed) {
      failure = io_error_;
    } else if (!accept(reply.code)) {
      failure = reply.Error();
    }
  };
  const auto is = [](int expected) { return [expected](int code) { return code == expected; }; };

  std::string mail = "MAIL FROM:<" + from + ">";
  if (extensions_.count("8BITMIME")) mail += " BODY=8BITMIME";
  if (extensions_.count("SMTPUTF8")) mail += " SMTPUTF8";
  if (extensions_.count("SIZE")) mail += " SIZE=" + std::to_string(message.size());
  step(mail + "\r\n", is(250));
  step("RCPT TO:<" + to + ">\r\n", [](int code) { return code / 10 == 25; });
  step("DATA\r\n", is(354));
  // Transparency: a line that begins with a dot gets a second one, and a
  // bare line feed is sent as CR LF.
  std::string data;
  data.reserve(message.size() + message.size() / 64 + 8);
  bool line_start = true;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (line_start && c == '.') data += '.';
    if (c == '\n' && (i == 0 || message[i - 1] != '\r')) data += '\r';
    data += c;
    line_start = c == '\n';
  }
  if (!data.ends_with("\r\n")) data += "\r\n";
  step(data + ".\r\n", is(250));
  if (timed_out) {
    CloseSocket();
    return kSendTimeout;
  }
  // QUIT and closing may fail without changing the result.
  deadline_ = Clock::now() + limits_.send;
  Quit();
  CloseSocket();
  return failure;
}

}  // namespace jss::tools::email
