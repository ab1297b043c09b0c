// A loopback HTTP peer whose every connection a test scripts, for what a
// real server does not do on demand: stall, drip, hang up, send garbage.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace jss::testing {

// A loopback HTTP peer whose every connection a test scripts: `serve` gets
// the accepted socket and the connection's number (from 1).
class RawServer {
 public:
  using Serve = std::function<void(int fd, int connection)>;

  explicit RawServer(Serve serve, int backlog = 8) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (serve_) thread_ = std::thread([this] { Loop(); });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/rest";
  }
  bool stopping() const { return stop_; }

  // Reads one request (headers and a Content-Length body); false when the
  // client went away first.
  static bool ReadRequest(int fd, std::string* request = nullptr) {
    std::string data;
    char buffer[4096];
    for (;;) {
      const size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = data.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
        if (data.size() >= end + 4 + length) {
          if (request) *request = data;
          return true;
        }
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
  }
  static void Send(int fd, const std::string& data) {
    ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
  }

 private:
  void Loop() {
    std::vector<std::thread> clients;
    for (int n = 1;; ++n) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) break;
      clients.emplace_back([this, client, n] {
        serve_(client, n);
        ::close(client);
      });
    }
    for (std::thread& t : clients) t.join();
  }

  Serve serve_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits, saying nothing, until the test ends.
inline void Silence(const RawServer& server) {
  while (!server.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace jss::testing
