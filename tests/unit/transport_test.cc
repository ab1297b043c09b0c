#include "atlassian/client/transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_http_server.h"

namespace jss::atlassian {
namespace {

using jss::testing::RawServer;
using jss::testing::Silence;

HttpRequest Post(const std::string& url) {
  return {"POST", url, {{"Content-Type", "application/json"}}, "{}\n", "127.0.0.1", ""};
}

CurlTransport QuietTransport(NetworkLimits limits = {}) {
  return CurlTransport(limits, [](const char*) -> const char* { return nullptr; });
}

// Each limit ends its wait against a peer that stalls, within the limit and
// a second.
TEST(CurlTransportTest, LimitsEndEveryWait) {
  // A listening socket whose queue is full: further connection attempts
  // get no answer at all, as from a host that drops them.
  RawServer full(nullptr, /*backlog=*/0);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(full.port()));
  ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ::connect(filler2, reinterpret_cast<sockaddr*>(&addr), sizeof addr);

  RawServer silent([&](int fd, int) {
    RawServer::ReadRequest(fd);
    Silence(silent);
  });
  // Takes the connection and never answers the ClientHello.
  RawServer no_handshake([&](int, int) { Silence(no_handshake); });

  // A name server that never answers.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const tools::system::Resolver never_answers = [release](const char*, const char*, const addrinfo*,
                                                          addrinfo**) {
    for (int i = 0; i < 500 && !*release; ++i) ::usleep(10000);
    return EAI_AGAIN;
  };

  struct Case {
    std::string name;
    std::string url;
    NetworkLimits limits;
    std::string cause;
    bool abort = false;  // the run is aborted 300 ms into the request
  };
  NetworkLimits connect, handshake, answer, unlimited;
  connect.connect = std::chrono::seconds(1);
  handshake.tls_handshake = std::chrono::seconds(1);
  answer.answer = std::chrono::seconds(1);
  const std::string stalled_name = "http://jira.stalled.example/rest";
  const Case cases[] = {
      {"connection attempt", full.url(), connect, "connection attempt timed out after 1 seconds"},
      {"TLS handshake", no_handshake.url("https"), handshake, "TLS handshake timeout"},
      {"answer", silent.url(), answer, "no answer from the server within 1 seconds"},
      {"name lookup", stalled_name, connect,
       "name lookup of jira.stalled.example timed out after 1 seconds"},
      // With every limit far away.
      {"abort of the run", silent.url(), unlimited, "the run was stopped", true},
      {"abort during the name lookup", stalled_name, unlimited, "the run was stopped", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::system::StopToken stop;
    NetworkLimits limits = c.limits;
    limits.stop = &stop;
    std::thread aborter;
    if (c.abort) {
      aborter = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.RequestAbort();
      });
    }
    CurlTransport transport(
        limits, [](const char*) -> const char* { return nullptr; }, never_answers);
    const auto start = std::chrono::steady_clock::now();
    HttpRequest request = Post(c.url);
    request.host = c.url == stalled_name ? "jira.stalled.example" : "127.0.0.1";
    request.port = "80";
    const HttpExchange exchange = transport.RoundTrip(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(exchange.response);
    EXPECT_EQ(exchange.error, c.cause);
    if (aborter.joinable()) aborter.join();
  }
  *release = true;
  ::close(filler);
  ::close(filler2);
}

// Through an HTTPS proxy, only the real server's answer counts: whatever
// the proxy answers to CONNECT, or however the tunnel fails, there is no
// answer, and the cause names the proxy.
TEST(CurlTransportTest, ProxyTunnelFailuresAreNoAnswer) {
  struct Case {
    std::string name;
    std::string reply;  // to CONNECT; then the connection closes, or stalls
    bool stall;
    std::string cause;  // the start of the error, after "via proxy <proxy>: "
  };
  const Case cases[] = {
      {"refused with 407",
       "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", false,
       "CONNECT tunnel failed, response 407"},
      {"a redirect is not followed",
       "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\nContent-Length: 0\r\n\r\n",
       false, "CONNECT tunnel failed, response 302"},
      {"a 503 is the proxy's, not Jira's",
       "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n", false,
       "CONNECT tunnel failed, response 503"},
      {"established, then closed", "HTTP/1.1 200 Connection established\r\n\r\n", false, ""},
      {"established, then silent", "HTTP/1.1 200 Connection established\r\n\r\n", true,
       "TLS handshake timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> connects{0};
    std::unique_ptr<RawServer> proxy;
    proxy = std::make_unique<RawServer>([&](int fd, int) {
      std::string request;
      if (!RawServer::ReadRequest(fd, &request) || !request.starts_with("CONNECT ")) return;
      ++connects;
      RawServer::Send(fd, c.reply);
      if (c.stall) Silence(*proxy);
    });
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy->port());
    NetworkLimits limits;
    limits.tls_handshake = std::chrono::seconds(1);
    CurlTransport transport(limits, [&](const char* name) -> const char* {
      return std::string(name) == "HTTPS_PROXY" ? proxy_url.c_str() : nullptr;
    });
    HttpRequest request = Post("https://jira.example/rest/api/2/user");
    request.host = "jira.example";
    request.port = "443";
    const HttpExchange exchange = transport.RoundTrip(request);
    EXPECT_FALSE(exchange.response);
    EXPECT_TRUE(exchange.error.starts_with("via proxy " + proxy_url + ": " + c.cause))
        << exchange.error;
    EXPECT_EQ(connects, 1);
  }
}

TEST(CurlTransportTest, ConnectionClosedWithoutAnswer) {
  RawServer server([](int fd, int) { RawServer::ReadRequest(fd); });
  CurlTransport transport = QuietTransport();
  const HttpExchange exchange = transport.RoundTrip(Post(server.url()));
  EXPECT_FALSE(exchange.response);
  // As for a reused connection (below): the same words either way.
  EXPECT_EQ(exchange.error,
            "the server closed the connection without answering; the request is not sent again, "
            "as the server may have acted on it");
}

TEST(CurlTransportTest, RefusedConnection) {
  int port;
  {
    RawServer closed(nullptr);
    port = closed.port();
  }
  CurlTransport transport = QuietTransport();
  const HttpExchange exchange =
      transport.RoundTrip(Post("http://127.0.0.1:" + std::to_string(port) + "/rest"));
  EXPECT_FALSE(exchange.response);
  EXPECT_NE(exchange.error.find("127.0.0.1"), std::string::npos) << exchange.error;
}

// A server that closes a reused connection after reading the request may
// have acted on it: the request is not sent again.
TEST(CurlTransportTest, RequestIsNeverSentTwice) {
  std::atomic<int> requests{0};
  RawServer server([&](int fd, int) {
    if (!RawServer::ReadRequest(fd)) return;
    ++requests;
    RawServer::Send(fd, "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}");
    if (RawServer::ReadRequest(fd)) ++requests;  // read, then hang up
  });
  CurlTransport transport = QuietTransport();
  ASSERT_TRUE(transport.RoundTrip(Post(server.url())).response);
  const HttpExchange second = transport.RoundTrip(Post(server.url()));
  EXPECT_FALSE(second.response);
  EXPECT_EQ(second.error,
            "the server closed the connection without answering; the request is not sent again, "
            "as the server may have acted on it");
  EXPECT_EQ(requests, 2);
}

// The status line as the server wrote it, and a body that broke off after
// the headers: an answer whose body cannot be read, not a missing answer.
TEST(CurlTransportTest, AnswersAsReceived) {
  struct Case {
    std::string wire;  // what the server sends, then it hangs up
    int status;
    std::string status_text;
    std::string body;
    std::string body_error;
  };
  const Case cases[] = {
      {"HTTP/1.1 400\r\nContent-Length: 2\r\n\r\n{}", 400, "400", "{}", ""},
      {"HTTP/1.1   404 Nicht Gefunden\r\nContent-Length: 0\r\n\r\n", 404, "404 Nicht Gefunden", "",
       ""},
      {"HTTP/1.1 201 Created\r\nContent-Length: 20\r\n\r\n{\"na", 201, "201 Created", "{\"na",
       "transfer closed with 16 bytes remaining to read"},
      {"HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"err", 400,
       "400 Bad Request", "{\"err", "transfer closed with outstanding read data remaining"},
      // A Location among the trailers is no header of the answer.
      {"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nTrailer: Location\r\n\r\n"
       "2\r\n{}\r\n0\r\nLocation: http://elsewhere.example/\r\n\r\n",
       201, "201 Created", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    RawServer server([&](int fd, int) {
      if (RawServer::ReadRequest(fd)) RawServer::Send(fd, c.wire);
    });
    CurlTransport transport = QuietTransport();
    const HttpExchange exchange = transport.RoundTrip(Post(server.url()));
    ASSERT_TRUE(exchange.response) << exchange.error;
    EXPECT_EQ(exchange.response->status, c.status);
    EXPECT_EQ(exchange.response->status_text, c.status_text);
    EXPECT_EQ(exchange.response->body, c.body);
    EXPECT_EQ(exchange.response->body_error, c.body_error);
    EXPECT_EQ(exchange.response->location, "");
  }
}

}  // namespace
}  // namespace jss::atlassian
