#include "atlassian/client/transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace jss::atlassian {
namespace {

// A loopback server that accepts connections, reads what comes, and then
// either says nothing or hangs up.
class SilentServer {
 public:
  explicit SilentServer(bool hang_up) : hang_up_(hang_up) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      ::recv(client, buffer, sizeof buffer, 0);
      if (!hang_up_) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::close(client);
    });
  }
  ~SilentServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rest"; }

 private:
  bool hang_up_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

HttpRequest Post(const std::string& url) {
  return {"POST", url, {{"Content-Type", "application/json"}}, "{}\n"};
}

TEST(CurlTransportTest, AnswerThatNeverComesEndsWithTheLimit) {
  SilentServer server(/*hang_up=*/false);
  NetworkLimits limits;
  limits.answer = std::chrono::seconds(1);
  CurlTransport transport(limits, [](const char*) -> const char* { return nullptr; });
  const auto start = std::chrono::steady_clock::now();
  const HttpExchange exchange = transport.RoundTrip(Post(server.url()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(exchange.response);
  EXPECT_EQ(exchange.error, "no answer from the server within 1 seconds");
}

TEST(CurlTransportTest, ConnectionClosedWithoutAnswer) {
  SilentServer server(/*hang_up=*/true);
  CurlTransport transport({}, [](const char*) -> const char* { return nullptr; });
  const HttpExchange exchange = transport.RoundTrip(Post(server.url()));
  EXPECT_FALSE(exchange.response);
  EXPECT_FALSE(exchange.error.empty());
}

TEST(CurlTransportTest, RefusedConnection) {
  int port;
  {
    SilentServer closed(/*hang_up=*/true);
    port = std::stoi(closed.url().substr(17));
  }
  CurlTransport transport({}, [](const char*) -> const char* { return nullptr; });
  const HttpExchange exchange =
      transport.RoundTrip(Post("http://127.0.0.1:" + std::to_string(port) + "/rest"));
  EXPECT_FALSE(exchange.response);
  EXPECT_NE(exchange.error.find("127.0.0.1"), std::string::npos) << exchange.error;
}

}  // namespace
}  // namespace jss::atlassian
