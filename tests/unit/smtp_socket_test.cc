// The mail connection's waits end on the run's abort, long before their
// deadline.
#include "tools/email/smtp_socket.h"

#include <gtest/gtest.h>

#include <thread>

#include "raw_http_server.h"

namespace jss::tools::email {
namespace {

using jss::testing::RawServer;
using jss::testing::Silence;

TEST(SmtpSocketTest, AbortOfTheRunEndsTheWait) {
  // Takes the connection and never says a word.
  RawServer silent([&](int, int) { Silence(silent); });
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "asked before the wait" : "asked during the wait");
    system::StopToken stop;
    SmtpSocket socket;
    socket.set_stop(&stop);
    const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_EQ(socket.Connect("127.0.0.1", silent.port(), far, ::getaddrinfo), SmtpSocket::Io::kOk)
        << socket.error();
    if (before) stop.RequestAbort();
    std::thread aborter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.RequestAbort();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string buffer;
    EXPECT_EQ(socket.Read(&buffer, far), SmtpSocket::Io::kFailed);
    EXPECT_EQ(socket.error(), "the run was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(before ? 1 : 2));
    aborter.join();
  }
}

// A name with a dead address first: the live one after it is still reached
// within the limit.
TEST(SmtpSocketTest, DeadAddressLeavesTimeForTheNext) {
  // A listener whose queue is full drops connection attempts unanswered.
  RawServer full(nullptr, /*backlog=*/0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(full.port()));
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ::connect(filler2, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  RawServer live([&](int, int) { Silence(live); });

  const Resolver dead_then_live = [&](const char*, const char*, const addrinfo* hints,
                                      addrinfo** result) {
    addrinfo* dead = nullptr;
    addrinfo* alive = nullptr;
    ::getaddrinfo("127.0.0.1", std::to_string(full.port()).c_str(), hints, &dead);
    ::getaddrinfo("127.0.0.1", std::to_string(live.port()).c_str(), hints, &alive);
    dead->ai_next = alive;  // freeaddrinfo frees the whole chain
    *result = dead;
    return 0;
  };
  SmtpSocket socket;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(socket.Connect("mail.example", 25, start + std::chrono::seconds(2), dead_then_live),
            SmtpSocket::Io::kOk)
      << socket.error();
  // The old way spent the whole 2 s on the dead address and failed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  ::close(filler);
  ::close(filler2);
}

}  // namespace
}  // namespace jss::tools::email
