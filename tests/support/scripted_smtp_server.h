// A mail server on this machine whose every answer a test scripts: used to
// drive the mail dialogue through refusals, silences, hang-ups and TLS.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jss::testing {

// What a scripted answer may say instead of, or after, a reply:
// kStall alone: no answer, the server keeps reading;
// "<reply>" + kClose: the reply, then the connection is closed;
// "<reply>" + kDeaf: the reply, then nothing is read any more (the
// client's writes fill the socket buffers and block);
// kAcceptNoTls after STARTTLS: "220" is sent, but the handshake never.
inline constexpr const char* kStall = "<stall>";
inline constexpr const char* kClose = "<close>";
inline constexpr const char* kDeaf = "<deaf>";
inline constexpr const char* kNoHandshake = "<no handshake>";

// A self-signed certificate for 127.0.0.1, made with the openssl command.
struct TlsFiles {
  std::string cert;  // also the trust anchor for the client (SSL_CERT_FILE)
  std::string key;
};
TlsFiles MakeTlsFiles(const std::string& folder);

class ScriptedSmtpServer {
 public:
  // Gets each command line (or "<data>" for the message) and returns the
  // reply: one or more lines separated by "\r\n", without the last CR LF,
  // or one of the markers above.
  using Respond = std::function<std::string(const std::string& line)>;

  struct Options {
    const char* address = "127.0.0.1";
    // The greeting as sent, without its CR LF; kStall for none. `raw`
    // greetings are sent exactly as given (for broken line ends).
    std::string greeting = "220 mx";
    bool raw_greeting = false;
    // STARTTLS is answered "220" and the handshake done with these files.
    const TlsFiles* tls = nullptr;
    // When set, the highest TLS version the server speaks: below the
    // client's lowest, the handshake ends with an alert.
    int tls_max_version = 0;
  };

  ScriptedSmtpServer(Options options, Respond respond);
  ~ScriptedSmtpServer();

  int port() const { return port_; }
  // Every command line received, and "<data>" + the message for a message.
  std::vector<std::string> lines();
  int connections();

 private:
  struct Client;
  void Serve();
  void Converse(Client& client);

  Options options_;
  Respond respond_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> client_fd_{-1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  int connections_ = 0;
};

// Usual answers, with the EHLO answer given; `overrides` answer the lines
// that begin with their key.
ScriptedSmtpServer::Respond Standard(std::string ehlo,
                                     std::map<std::string, std::string> overrides = {});

}  // namespace jss::testing
