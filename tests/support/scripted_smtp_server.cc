/*
 * Plays a mail server on one background thread, which takes connections one after another. Bytes
 * from a client are gathered in a buffer and cut into command lines or a whole message; each is
 * recorded, then passed to the test's callback, whose answer is sent or acted on as a marker. The
 * recorded lines and the connection count are shared with the test under a mutex, while the stop
 * flag and the current client's descriptor are atomics. Destruction sets the flag, wakes blocked
 * socket calls and joins the thread.
 */
#include "scripted_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace jss::testing {

// The key is written without a passphrase so that the server can load it unattended, and the
// address is also given as a subjectAltName for clients that check it. The command's output is
// discarded, so the exception is the only sign of failure.
TlsFiles MakeTlsFiles(const std::string& folder) {
  TlsFiles files{folder + "/cert.pem", folder + "/key.pem"};
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      files.key + " -out " + files.cert + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  return files;
}

// One connection: plain, or TLS after STARTTLS.
struct ScriptedSmtpServer::Client {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;

  // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it and it is
  // closed here, after the TLS objects are gone.
  ~Client() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }
  ssize_t Receive(char* buffer, size_t size) {
    if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
    return ::recv(fd, buffer, size, 0);
  }
  void Send(const std::string& data) {
    if (ssl) {
      SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    } else {
      ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    }
  }
  // A TLS connection ends with the close notice first.
  void Close() {
    if (ssl) SSL_shutdown(ssl);
  }
  // Once `ssl` is set, Receive and Send go through TLS. After a failed handshake both objects stay
  // in the client for its destructor to free.
  bool Handshake(const TlsFiles& files, int max_version) {
    ctx = SSL_CTX_new(TLS_server_method());
    // OpenSSL's higher security levels rule out old protocol versions, so the level and the
    // minimum are lowered before the maximum is set. Zero keeps the library's defaults.
    if (max_version) {
      SSL_CTX_set_security_level(ctx, 0);
      SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
      SSL_CTX_set_max_proto_version(ctx, max_version);
    }
    SSL_CTX_use_certificate_chain_file(ctx, files.cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    return SSL_accept(ssl) == 1;
  }
};

ScriptedSmtpServer::ScriptedSmtpServer(Options options, Respond respond)
    : options_(std::move(options)), respond_(std::move(respond)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the system picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, options_.address, &addr.sin_addr);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd_, 4);
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because Serve uses the listening socket and also members declared after
  // `thread_`. Clients can already connect when the constructor returns.
  thread_ = std::thread([this] { Serve(); });
}

// The flag is set before the shutdowns so that a woken thread sees it. The listening descriptor is
// closed only after the join, while no accept can still be using it.
ScriptedSmtpServer::~ScriptedSmtpServer() {
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  if (int client = client_fd_.load(); client >= 0) ::shutdown(client, SHUT_RDWR);
  thread_.join();
  ::close(fd_);
}

std::vector<std::string> ScriptedSmtpServer::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int ScriptedSmtpServer::connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void ScriptedSmtpServer::Serve() {
  while (!stop_) {
    Client client;
    client.fd = ::accept(fd_, nullptr, nullptr);
    if (client.fd < 0) return;
    client_fd_ = client.fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
    }
    Converse(client);
    // Cleared before `client` is destroyed and its descriptor closed, so the destructor does not
    // pick up a number that may since have been reused.
    client_fd_ = -1;
  }
}

// Returning from here hangs up, because Serve then destroys the client.
void ScriptedSmtpServer::Converse(Client& client) {
  // Waits, without reading, until the test ends.
  const auto deaf = [&] {
    while (!stop_) ::poll(nullptr, 0, 20);
  };
  // Strips a trailing marker, sends what remains and returns false when the dialogue is over. "250
  // ok<close>" has 13 characters, loses 7 and goes out as "250 ok" with CR LF; a marker alone
  // sends nothing.
  const auto reply = [&](const std::string& answer) {
    std::string text = answer;
    const bool close = text.ends_with(kClose);
    const bool stop_reading = text.ends_with(kDeaf);
    if (close) text.resize(text.size() - std::string(kClose).size());
    if (stop_reading) text.resize(text.size() - std::string(kDeaf).size());
    if (!text.empty()) client.Send(text + "\r\n");
    if (close) client.Close();
    if (stop_reading) deaf();
    return !close && !stop_reading;
  };
  if (options_.raw_greeting) {
    client.Send(options_.greeting);
  } else if (options_.greeting != kStall && !reply(options_.greeting)) {
    return;
  }
  std::string buffer;
  bool in_data = false;
  bool stalled = options_.greeting == kStall;
  for (;;) {
    char chunk[16384];
    const ssize_t n = client.Receive(chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
    // Input is still drained, so the client's writes go through while it waits in vain for a
    // reply. Nothing resets this state.
    if (stalled) continue;
    for (;;) {
      std::string entry;
      if (in_data) {
        const size_t end = buffer.find("\r\n.\r\n");
        if (end == std::string::npos) break;
        // Keeps the last line's CR LF but not the final dot: for "Hi\r\n.\r\n", `end` is 2, the
        // entry is the first 4 bytes and 7 are erased.
        entry = buffer.substr(0, end + 2);
        buffer.erase(0, end + 5);
        in_data = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back("<data>" + entry);
        }
        entry = "<data>";
      } else {
        const size_t nl = buffer.find("\r\n");
        if (nl == std::string::npos) break;
        entry = buffer.substr(0, nl);
        buffer.erase(0, nl + 2);
        // Released at the end of this branch, so the callback runs without the lock and may itself
        // call lines().
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(entry);
      }
      const std::string answer = respond_(entry);
      if (answer == kStall) {
        stalled = true;
        break;
      }
      if (entry == "STARTTLS" && options_.tls && answer.starts_with("220")) {
        if (answer.ends_with(kNoHandshake)) {
          client.Send(answer.substr(0, answer.size() - std::string(kNoHandshake).size()) + "\r\n");
          return deaf();
        }
        client.Send(answer + "\r\n");
        if (!client.Handshake(*options_.tls, options_.tls_max_version)) return;
        // Plain text that arrived along with STARTTLS is dropped, so it cannot count as a command
        // sent under TLS.
        buffer.clear();
        continue;
      }
      // If DATA is refused, the lines that follow are still read as commands.
      if (entry == "DATA" && answer.starts_with("354")) in_data = true;
      if (!reply(answer)) return;
      if (entry == "QUIT") return;
    }
  }
}

// Overrides come first, in the map's sorted order, and the first matching prefix wins: with keys
// "RCPT" and "RCPT TO", the shorter one answers both. The arguments are captured by value, so the
// callback can outlive them.
ScriptedSmtpServer::Respond Standard(std::string ehlo,
                                     std::map<std::string, std::string> overrides) {
  return [ehlo, overrides](const std::string& line) -> std::string {
    for (const auto& [prefix, reply] : overrides) {
      if (line.starts_with(prefix)) return reply;
    }
    if (line.starts_with("EHLO")) return ehlo;
    if (line.starts_with("HELO")) return "250 hello";
    if (line == "STARTTLS") return "220 go ahead";
    if (line.starts_with("AUTH")) return "235 2.7.0 accepted";
    if (line.starts_with("MAIL") || line.starts_with("RCPT")) return "250 ok";
    if (line == "DATA") return "354 go on";
    if (line == "<data>") return "250 queued";
    if (line == "QUIT") return "221 bye";
    return "500 what";
  };
}

}  // namespace jss::testing
