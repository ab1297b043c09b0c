/*
 * Runs the client side of the SMTP dialogue in lock step: Exchange writes a command and ReadReply
 * waits for its answer. Connect must come first, since it fills `extensions_`, which Authenticate
 * and Send consult to decide what they may use. The public calls set `deadline_`, and the helpers
 * below them spend whatever is left of it. Received bytes collect in `buffer_` until they form a
 * whole reply. Send closes the connection on all its paths, so another message needs a new
 * Connect.
 */
#include "tools/email/smtp.h"

namespace jss::tools::email {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kConnectTimeout = "Mail Error: SMTP Connection timed out";
constexpr const char* kSendTimeout = "Mail Error: SMTP Send timed out";

// The names under which the server is surely this machine; other loopback
// addresses may be forwarded elsewhere.
bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

}  // namespace

SmtpConnection::SmtpConnection(SmtpLimits limits, Resolver resolve)
    : limits_(limits), resolve_(resolve ? std::move(resolve) : Resolver(::getaddrinfo)) {
  socket_.set_stop(limits_.stop);
}

// Parses before it reads, so a reply already in `buffer_` is taken without touching the socket.
// Otherwise it adds one chunk at a time and parses again from the front.
SmtpConnection::Io SmtpConnection::ReadReply(SmtpReply* reply) {
  for (;;) {
    const ReplyParse parse = ParseReply(buffer_);
    if (parse.status == ReplyParse::Status::kDone) {
      *reply = parse.reply;
      // Bytes behind this reply may be the start of the next one and stay in the buffer.
      buffer_.erase(0, parse.consumed);
      return Io::kOk;
    }
    if (parse.status == ReplyParse::Status::kMalformed) {
      // Where the dialogue stands is unknown now: no QUIT, the line is cut.
      io_error_ = parse.error;
      socket_.Close();
      return Io::kFailed;
    }
    // Checked while the reply is still incomplete and before the next read, so the buffer can pass
    // the limit by at most one chunk of 16384 bytes.
    if (buffer_.size() > limits_.max_reply_bytes) {
      io_error_ = "reply longer than " + std::to_string(limits_.max_reply_bytes) + " bytes";
      return Io::kFailed;
    }
    if (Io io = socket_.Read(&buffer_, deadline_); io != Io::kOk) {
      io_error_ = socket_.error();
      return io;
    }
  }
}

// On kTimeout the socket sets no error text, so callers word that case themselves and use
// `io_error_` just for kFailed.
SmtpConnection::Io SmtpConnection::Exchange(const std::string& wire, SmtpReply* reply) {
  if (Io io = socket_.Write(wire, deadline_); io != Io::kOk) {
    io_error_ = socket_.error();
    return io;
  }
  return ReadReply(reply);
}

std::optional<std::string> SmtpConnection::Hello() {
  // The second EHLO, after STARTTLS, must replace what was announced in clear, not add to it.
  extensions_.clear();
  SmtpReply reply;
  const auto failed = [&](Io io) -> std::string {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on Hello: " + io_error_;
  };
  if (Io io = Exchange("EHLO localhost\r\n", &reply); io != Io::kOk) return failed(io);
  if (reply.code == 250) {
    // The first line of the reply is the server's greeting, so reading starts at the first line
    // feed. "mx\nSIZE 10\nSTARTTLS" yields SIZE with "10" and STARTTLS with "".
    size_t start = reply.text.find('\n');
    while (start != std::string::npos) {
      const size_t end = reply.text.find('\n', start + 1);
      const std::string line =
          reply.text.substr(start + 1, end == std::string::npos ? end : end - start - 1);
      const size_t sp = line.find(' ');
      std::string keyword = line.substr(0, sp);
      // Keywords are case-insensitive in SMTP, while the lookups use upper case. The cast to
      // unsigned char matters because std::toupper is undefined for negative values.
      for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      extensions_[keyword] = sp == std::string::npos ? "" : line.substr(sp + 1);
      start = end;
    }
    return std::nullopt;
  }
  // A server that refuses EHLO gets the older greeting. `extensions_` stays empty then, so the
  // later steps use no extension.
  if (Io io = Exchange("HELO localhost\r\n", &reply); io != Io::kOk) return failed(io);
  if (reply.code != 250) return "Mail Error on Hello: " + reply.Error();
  return std::nullopt;
}

std::optional<std::string> SmtpConnection::StartTls() {
  const auto fail = [](const std::string& why) { return "Mail Error on STARTTLS: " + why; };
  SmtpReply reply;
  if (Io io = Exchange("STARTTLS\r\n", &reply); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : fail(io_error_);
  }
  if (reply.code != 220) return fail(reply.Error());
  // Anything the server sent before the handshake is not to be trusted.
  buffer_.clear();
  // The name that was dialled is also the one the certificate has to match.
  if (Io io = socket_.StartTls(host_, deadline_); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : fail(socket_.error());
  }
  return std::nullopt;
}

std::optional<std::string> SmtpConnection::Connect(const std::string& host, int64_t port) {
  host_ = host;
  loopback_ = IsLoopbackHost(host);
  deadline_ = Clock::now() + limits_.connect;
  if (Io io = socket_.Connect(host, port, deadline_, resolve_); io != Io::kOk) {
    if (io == Io::kTimeout) return kConnectTimeout;
    return "Mail Error on dialing with encryption type None: dial tcp " + socket_.error();
  }
  SmtpReply reply;
  if (Io io = ReadReply(&reply); io != Io::kOk) {
    return io == Io::kTimeout ? kConnectTimeout : "Mail Error on smtp dial: " + io_error_;
  }
  if (reply.code != 220) return "Mail Error on smtp dial: " + reply.Error();
  if (auto error = Hello()) return error;
  if (extensions_.count("STARTTLS")) {
    if (auto error = StartTls()) return error;
    // Extensions must be asked for again under encryption: a server may announce AUTH there and
    // not before.
    if (auto error = Hello()) return error;
  }
  return std::nullopt;
}

// The reply is read but not judged. It runs under the current `deadline_`, so a caller whose time
// may be used up must renew it first.
void SmtpConnection::Quit() {
  if (!socket_.open()) return;
  SmtpReply ignored;
  Exchange("QUIT\r\n", &ignored);
}

std::optional<std::string> SmtpConnection::Send(const std::string& from, const std::string& to,
                                                const std::string& message) {
  // Transparency: a line that begins with a dot gets a second one, and a
  // bare line feed is sent as CR LF.
  std::string data;
  data.reserve(message.size() + message.size() / 64 + 8);
  bool line_start = true;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    // `line_start` begins as true, so a dot at the very start is doubled too. "a\n.b" becomes
    // "a\r\n..b\r\n", followed by the closing ".\r\n".
    if (line_start && c == '.') data += '.';
    if (c == '\n' && (i == 0 || message[i - 1] != '\r')) data += '\r';
    data += c;
    line_start = c == '\n';
  }
  // The end mark is a dot on a line of its own. Without this line end the dot would join the last
  // line of text and the server would go on waiting for data.
  if (!data.ends_with("\r\n")) data += "\r\n";
  data += ".\r\n";

  // The limit is for the server: the message is ready before it starts.
  deadline_ = Clock::now() + limits_.send;
  std::optional<std::string> failure;
  bool timed_out = false;
  // Sends `wire` (a command line or the whole message) and judges the reply.
  const auto step = [&](const std::string& wire, auto accept) {
    // After the first failure the remaining steps do nothing, so a refused recipient is never
    // followed by DATA.
    if (failure || timed_out) return;
    SmtpReply reply;
    const Io io = Exchange(wire, &reply);
    if (io == Io::kTimeout) {
      // Kept apart from `failure`, because a timeout closes the connection without QUIT.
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
  // Accepts 250 to 259, so 251 (will forward) passes: 251 / 10 is 25, while 550 / 10 is 55.
  step("RCPT TO:<" + to + ">\r\n", [](int code) { return code / 10 == 25; });
  // 354 is the server's invitation to send the message.
  step("DATA\r\n", is(354));
  step(data, is(250));
  if (timed_out) {
    socket_.Close();
    return kSendTimeout;
  }
  // QUIT and closing may fail without changing the result.
  deadline_ = Clock::now() + limits_.send;
  // With the deadline just renewed, QUIT has time even if the dialogue used up its own. A refused
  // message also ends here, and its `failure` is kept.
  Quit();
  socket_.Close();
  return failure;
}

}  // namespace jss::tools::email
