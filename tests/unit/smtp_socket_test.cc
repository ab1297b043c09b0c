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

}  // namespace
}  // namespace jss::tools::email
