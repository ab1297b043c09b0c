// The mail dialogue against servers that stall, hang up or refuse at every
// step: each failure ends within its limit, with its own text.
#include <gtest/gtest.h>

#include "smtp_fixture.h"

namespace jss::tools::email {
namespace {

// Four cases wait for something that does not come: a reader, a second EHLO reply, a handshake, a
// lookup. In the last one the server answers and hangs up, and its 421 has to reach the error text
// instead of the failure of the closed connection.
TEST_F(SmtpTest, LimitsEndEveryWait) {
  // A peer that hangs up makes writes fail with EPIPE; the program ignores
  // SIGPIPE at start, and so does this test.
  ::signal(SIGPIPE, SIG_IGN);
  // OpenSSL takes its default trusted certificates from SSL_CERT_FILE, so this lets the client
  // accept the certificate made here. It has to be set before the client loads them, and is unset
  // at the end so that later tests in the process do not inherit it.
  const testing::TlsFiles tls = testing::MakeTlsFiles(cwd_.path());
  ::setenv("SSL_CERT_FILE", tls.cert.c_str(), 1);
  // Held by shared_ptr and captured by value because the lookup can still be running after the
  // wait for it was given up, even after this test has returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Sleeps in steps of 10 ms, at most 500 of them, so about 5 s against a connect limit of 500 ms;
  // the flag set at the end lets a leftover lookup return after its current step.
  const Resolver never_answers = [release](const char*, const char*, const addrinfo*, addrinfo**) {
    for (int i = 0; i < 500 && !*release; ++i) ::usleep(10000);
    return EAI_AGAIN;
  };
  // No AUTH is offered, so the client goes on to MAIL without a login and the auth limit plays no
  // part in these cases.
  const std::string tls_ehlo = "250-mx\r\n250 STARTTLS";
  struct Case {
    std::string name;
    const testing::TlsFiles* tls;
    ScriptedSmtpServer::Respond respond;
    size_t letter_bytes;
    Resolver resolve;
    std::string fatal;
  };
  const std::string connect_timeout =
      "Не удалось создать почтовый клиент: Mail Error: SMTP Connection timed out";
  // The 8 << 20 bytes, 8 MiB, are there to outgrow the socket buffers: a short letter could fit in
  // them, and the write would finish although the peer reads nothing.
  const Case cases[] = {
      {"server stops reading during a large message", nullptr,
       Standard("250 mx", {{"DATA", std::string("354 go on") + testing::kDeaf}}), 8 << 20, nullptr,
       "failed to send email: Mail Error: SMTP Send timed out"},
      {"second EHLO never answered", &tls, SecondEhlo(tls_ehlo, kStall), 0, nullptr,
       connect_timeout},
      {"TLS handshake never done", &tls,
       Standard(tls_ehlo, {{"STARTTLS", std::string("220 go ahead") + testing::kNoHandshake}}), 0,
       nullptr, connect_timeout},
      {"name lookup never ends", nullptr, Standard("250 mx"), 0, never_answers, connect_timeout},
      {"server closes after refusing MAIL over TLS", &tls,
       Standard(tls_ehlo, {{"MAIL", std::string("421 4.3.2 closing") + testing::kClose}}), 0,
       nullptr, "failed to send email: 421 4.3.2 closing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.letter_bytes) WriteFile("letter.htm", std::string(c.letter_bytes, 'x'));
    options_.resolve = c.resolve;
    // The wait is timed from the start of its phase: the connection, or
    // MAIL, after the message was composed.
    auto start = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(
        std::chrono::steady_clock::now());
    // The wrapper runs in the server's thread while the test reads the time, hence the atomic.
    // Cases that never reach MAIL keep the time set before the connection.
    ScriptedSmtpServer server({.tls = c.tls},
                              [start, respond = c.respond](const std::string& line) {
                                if (line.starts_with("MAIL"))
                                  *start = std::chrono::steady_clock::now();
                                return respond(line);
                              });
    EXPECT_EQ(Send(server), c.fatal);
    // With both limits at 500 ms the bound is 1.5 s; the extra second leaves room for a busy
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start->load(),
              std::max(options_.limits.connect, options_.limits.send) + std::chrono::seconds(1));
    // All cases share one folder, so without this the 8 MiB letter would also be sent by the cases
    // after it.
    WriteFile("letter.htm", "<p>Привет!</p>\n");
  }
  *release = true;
  ::unsetenv("SSL_CERT_FILE");
}

// The login is the whole From text unless a username is set.
TEST_F(SmtpTest, ServerFaultsAtEveryStep) {
  ::signal(SIGPIPE, SIG_IGN);
  const testing::TlsFiles tls = testing::MakeTlsFiles(cwd_.path());
  ::setenv("SSL_CERT_FILE", tls.cert.c_str(), 1);
  const std::string auth_ehlo = "250-mx\r\n250 AUTH PLAIN";
  const std::string tls_ehlo = "250-mx\r\n250-AUTH PLAIN\r\n250 STARTTLS";
  // Failures up to and including the login carry this prefix; from MAIL on they carry the next
  // one.
  const std::string connect = "Не удалось создать почтовый клиент: ";
  const std::string send = "failed to send email: ";
  struct Case {
    std::string name;
    ScriptedSmtpServer::Options options;
    ScriptedSmtpServer::Respond respond;
    std::string fatal;
  };
  using testing::kClose;
  const std::string eof = "EOF";
  // The 10 MiB greeting passes the 1048576-byte limit on a reply, so reading stops with an error
  // instead of going on. A stalled login has its own text, apart from the connection timeout. QUIT
  // comes after the server has accepted the message, so a close or a stall there still leaves the
  // run a success.
  const Case cases[] = {
      {"greeting of 10 MB",
       {.greeting = "220 " + std::string(10 << 20, 'x'), .raw_greeting = true},
       Standard("250 mx"),
       connect + "Mail Error on smtp dial: reply longer than 1048576 bytes"},
      {"reply lines without CR",
       {.greeting = "220 mx\n", .raw_greeting = true},
       Standard("250 mx"),
       ""},
      {"close instead of a greeting",
       {.greeting = kClose},
       Standard("250 mx"),
       connect + "Mail Error on smtp dial: EOF"},
      {"close after EHLO",
       {},
       Standard("250 mx", {{"EHLO", kClose}}),
       connect + "Mail Error on Hello: EOF"},
      {"close after STARTTLS",
       {.tls = &tls},
       Standard(tls_ehlo, {{"STARTTLS", kClose}}),
       connect + "Mail Error on STARTTLS: EOF"},
      {"close notice instead of the second EHLO",
       {.tls = &tls},
       SecondEhlo(tls_ehlo, kClose),
       connect + "Mail Error on Hello: EOF"},
      {"close after AUTH",
       {},
       Standard(auth_ehlo, {{"AUTH", kClose}}),
       connect + "Mail Error on Auth: EOF"},
      {"login refused",
       {},
       Standard(auth_ehlo, {{"AUTH", "535 5.7.8 Authentication credentials invalid"}}),
       connect + "Mail Error on Auth: 535 5.7.8 Authentication credentials invalid"},
      {"close after MAIL", {}, Standard("250 mx", {{"MAIL", kClose}}), send + eof},
      {"close after RCPT", {}, Standard("250 mx", {{"RCPT", kClose}}), send + eof},
      {"close after DATA", {}, Standard("250 mx", {{"DATA", kClose}}), send + eof},
      {"close after the message", {}, Standard("250 mx", {{"<data>", kClose}}), send + eof},
      {"close after QUIT, without its reply", {}, Standard("250 mx", {{"QUIT", kClose}}), ""},
      {"stall instead of a greeting",
       {.greeting = kStall},
       Standard("250 mx"),
       connect + "Mail Error: SMTP Connection timed out"},
      {"stall after EHLO",
       {},
       Standard("250 mx", {{"EHLO", kStall}}),
       connect + "Mail Error: SMTP Connection timed out"},
      {"stall after STARTTLS",
       {.tls = &tls},
       Standard(tls_ehlo, {{"STARTTLS", kStall}}),
       connect + "Mail Error: SMTP Connection timed out"},
      {"stall after AUTH",
       {},
       Standard(auth_ehlo, {{"AUTH", kStall}}),
       connect + "Mail Error on Auth: timed out"},
      {"stall after MAIL",
       {},
       Standard("250 mx", {{"MAIL", kStall}}),
       send + "Mail Error: SMTP Send timed out"},
      {"stall after RCPT",
       {},
       Standard("250 mx", {{"RCPT", kStall}}),
       send + "Mail Error: SMTP Send timed out"},
      {"stall after DATA",
       {},
       Standard("250 mx", {{"DATA", kStall}}),
       send + "Mail Error: SMTP Send timed out"},
      {"stall after QUIT", {}, Standard("250 mx", {{"QUIT", kStall}}), ""},
      {"TLS handshake refused with an alert",
       {.tls = &tls, .tls_max_version = TLS1_1_VERSION},
       Standard(tls_ehlo),
       connect + "Mail Error on STARTTLS: error:0A00042E:SSL routines::tlsv1 alert protocol "
                 "version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSmtpServer server(c.options, c.respond);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(server), c.fatal);
    // The mail server failed: the run's report must not go through it.
    if (!c.fatal.empty()) {
      // Send clears the flag before each run, so true can only come from the Fatal just caught.
      EXPECT_TRUE(mail_server_);
    }
    // The connect, authentication and send limits are 500 ms each here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace jss::tools::email
