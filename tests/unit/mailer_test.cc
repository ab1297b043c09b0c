// Letters of a parallel run go one mail session at a time.
#include "tools/email/mailer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "fake_env.h"
#include "raw_http_server.h"
#include "recording_log.h"

namespace jss::tools::email {
namespace {

using jss::testing::RawServer;
using jss::testing::RecordingLog;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// A mail server that takes one session at a time, as many do for one
// client: a second session at once is answered 421 and closed.
class OneSessionServer {
 public:
  OneSessionServer() : server_([this](int fd, int) { Serve(fd); }, /*backlog=*/128) {}
  int port() const { return server_.port(); }
  int refused() const { return refused_; }

 private:
  // A recv may bring half a line or several at once, so lines are cut from a buffer and whatever
  // follows the last CR LF waits for the next read.
  void Serve(int fd) {
    // The newcomer counts itself first: with one session open the count becomes 2, so it is
    // refused and takes itself off again. Increment and test use one atomic value, so two calls at
    // once can't both see 1.
    if (++open_ > 1) {
      RawServer::Send(fd, "421 4.7.0 too many connections\r\n");
      ++refused_;
      --open_;
      return;
    }
    RawServer::Send(fd, "220 mx\r\n");
    std::string buffer;
    bool in_data = false;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
      buffer.append(chunk, static_cast<size_t>(n));
      for (size_t end; (end = buffer.find("\r\n")) != std::string::npos;) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        // Tested before the commands, since a line of the letter may itself begin with QUIT or
        // DATA. Only the lone dot is answered.
        if (in_data) {
          if (line == ".") {
            in_data = false;
            RawServer::Send(fd, "250 queued\r\n");
          }
          continue;
        }
        if (line.starts_with("DATA")) {
          in_data = true;
          RawServer::Send(fd, "354 go on\r\n");
        } else if (line.starts_with("QUIT")) {
          // The session is over before the client hears so: the next one
          // may come at once.
          --open_;
          RawServer::Send(fd, "221 bye\r\n");
          return;
        } else {
          RawServer::Send(fd, "250 ok\r\n");
        }
      }
    }
    // Reached when the client closes or recv fails without QUIT. The QUIT branch returns, so a
    // session is not taken off twice.
    --open_;
  }

  // Both counters are declared before server_, so they are built before it and outlive it; its
  // handler uses them.
  std::atomic<int> open_{0};
  std::atomic<int> refused_{0};
  RawServer server_;
};

TEST(SmtpMailerTest, SharedSessionsSendOneLetterAtATime) {
  ScopedTempCwd cwd;
  std::filesystem::create_directories("img");
  for (const char* name : kPictureNames) WriteFile(std::string("img/") + name, name);
  WriteFile("letter.htm", "<p>Привет!</p>\n");
  OneSessionServer server;
  config::GlobalConf g;
  g.SendEmail.EmailFile = "letter.htm";
  g.SendEmail.ImagesFolder = "img";
  g.SendEmail.From = "helpdesk@example.com";
  g.SendEmail.Subject = "Привет";
  g.SendEmail.SmtpHost = "127.0.0.1";
  g.SendEmail.SmtpPort = server.port();
  std::mutex sessions;
  std::atomic<int> fatal{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // w is captured by value because the loop goes on changing it; the rest is captured by
    // reference and lives until the joins.
    workers.emplace_back([&, w] {
      RecordingLog log;
      // Each worker has its own log and mailer, and the mutex is what makes the four mailers take
      // turns. Without turns two sessions could overlap and one would be answered 421.
      SmtpMailer mailer(g, log, {}, &sessions);
      for (int i = 0; i < 5; ++i) {
        const std::string email = "w" + std::to_string(w) + "." + std::to_string(i) + "@x.ru";
        const csv::StaffInfo staff{"it", "Ян Новиков", "Ян", "new", email, true};
        try {
          EXPECT_FALSE(mailer.SendWelcome(staff));
        } catch (const logger::Fatal& e) {
          // A Fatal leaving the thread's function would end the whole test program, so it is
          // counted and reported here.
          ++fatal;
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(fatal, 0);
  EXPECT_EQ(server.refused(), 0);
}

}  // namespace
}  // namespace jss::tools::email
