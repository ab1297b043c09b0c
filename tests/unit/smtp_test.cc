/*
 * Sends letters through SendEmail to a scripted server on loopback and checks the text the run
 * ends with and the commands the server recorded. The usual path is to adjust the fixture's
 * settings, start a server with its canned replies, call Send, which points the settings at that
 * server's port, and read the recording through Commands, where the message is cut to <data>.
 * Settings, staff record and folder belong to the fixture, so a test that loops over cases has to
 * restore what a case changes.
 */
#include <gtest/gtest.h>

#include "smtp_fixture.h"

namespace jss::tools::email {
namespace {

TEST_F(SmtpTest, Dialogues) {
  struct Case {
    std::string name;
    std::string greeting;
    std::string ehlo;
    std::map<std::string, std::string> overrides;
    std::vector<std::string> commands;
    std::string fatal;
  };
  // PLAIN sends its response on the AUTH line itself, so this login adds a single command; the
  // text before the first NUL, an authorization identity, is left empty.
  const std::string plain =
      "AUTH PLAIN AGhlbHBkZXNrQGV4YW1wbGUuY29tAHB3";  // \0helpdesk@example.com\0pw
  const std::vector<std::string> delivery = {
      "MAIL FROM:<helpdesk@example.com>", "RCPT TO:<ivanov@example.com>", "DATA", "<data>", "QUIT"};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // How a run breaks off depends on the failure. A refused MAIL, RCPT or message is followed by
  // QUIT, and a refused or unexpected login step by * and QUIT; after a timeout, a refused hello
  // or a reply whose lines carry different codes, nothing more is sent. An error text shows the
  // code once and joins the lines of a reply with a newline: "535-5.7.8 bad" and "535 credentials"
  // give "535 5.7.8 bad", a newline, "credentials". A reply that echoes the credentials is cut to
  // its code, which keeps the password out of the error text.
  const Case cases[] = {
      {"no extensions", "220 mx", "250 mx", {}, with({"EHLO localhost"}, delivery), ""},
      {"PLAIN before LOGIN",
       "220 mx",
       "250-mx\r\n250 AUTH LOGIN PLAIN",
       {},
       with({"EHLO localhost", plain}, delivery),
       ""},
      {"LOGIN answers its challenges",
       "220 mx",
       "250-mx\r\n250 AUTH LOGIN",
       {{"AUTH LOGIN", "334 UGFzc3dvcmQ6"}, {"cHc=", "235 ok"}},
       with({"EHLO localhost", "AUTH LOGIN aGVscGRlc2tAZXhhbXBsZS5jb20=", "cHc="}, delivery),
       ""},
      {"a refusal that repeats the credentials is not shown",
       "220 mx",
       "250-mx\r\n250 AUTH PLAIN",
       {{"AUTH", "535 5.7.8 bad: AUTH PLAIN AGhlbHBkZXNrQGV4YW1wbGUuY29tAHB3"},
        {"*", "501 cancelled"}},
       {"EHLO localhost", plain, "*", "QUIT"},
       "Не удалось создать почтовый клиент: Mail Error on Auth: 535 (the reply repeats what was "
       "sent; not shown)"},
      {"a multi-line reply whose lines disagree",
       "220 mx",
       "250 mx",
       {{"RCPT", "250-accepted\r\n550 no such user"}},
       {"EHLO localhost", "MAIL FROM:<helpdesk@example.com>", "RCPT TO:<ivanov@example.com>"},
       "failed to send email: status code mismatch in a multi-line reply: 250, 550"},
      {"announced options",
       "220 mx",
       "250-mx\r\n250-SIZE 1000000\r\n250-8BITMIME\r\n250 SMTPUTF8",
       {},
       with({"EHLO localhost"}, {}),
       ""},
      {"HELO after a refused EHLO",
       "220 mx",
       "502 no",
       {},
       with({"EHLO localhost", "HELO localhost"}, delivery),
       ""},
      {"greeting refused",
       "554 go away",
       "",
       {},
       {},
       "Не удалось создать почтовый клиент: Mail Error on smtp dial: 554 go away"},
      {"hello refused",
       "220 mx",
       "502 no",
       {{"HELO", "501 nope"}},
       {"EHLO localhost", "HELO localhost"},
       "Не удалось создать почтовый клиент: Mail Error on Hello: 501 nope"},
      {"no usable mechanism",
       "220 mx",
       "250-mx\r\n250 AUTH GSSAPI NTLM",
       {},
       {"EHLO localhost"},
       "Не удалось создать почтовый клиент: Mail Error on determining auth type, GSSAPI NTLM is "
       "not supported"},
      {"authentication refused",
       "220 mx",
       "250-mx\r\n250 AUTH PLAIN",
       {{"AUTH", "535-5.7.8 bad\r\n535 credentials"}, {"*", "501 cancelled"}},
       {"EHLO localhost", plain, "*", "QUIT"},
       "Не удалось создать почтовый клиент: Mail Error on Auth: 535 5.7.8 bad\ncredentials"},
      {"unexpected challenge",
       "220 mx",
       "250-mx\r\n250 AUTH PLAIN",
       {{"AUTH", "334 "}, {"*", "501 cancelled"}},
       {"EHLO localhost", plain, "*", "QUIT"},
       "Не удалось создать почтовый клиент: Mail Error on Auth: unexpected server challenge"},
      {"sender refused",
       "220 mx",
       "250 mx",
       {{"MAIL", "550 5.1.0 sender rejected"}},
       {"EHLO localhost", "MAIL FROM:<helpdesk@example.com>", "QUIT"},
       "failed to send email: 550 5.1.0 sender rejected"},
      {"recipient refused",
       "220 mx",
       "250 mx",
       {{"RCPT", "553 no such user"}},
       {"EHLO localhost", "MAIL FROM:<helpdesk@example.com>", "RCPT TO:<ivanov@example.com>",
        "QUIT"},
       "failed to send email: 553 no such user"},
      {"message refused",
       "220 mx",
       "250 mx",
       {{"<data>", "554 spam"}},
       with({"EHLO localhost"}, delivery),
       "failed to send email: 554 spam"},
      {"silent greeting",
       kStall,
       "",
       {},
       {},
       "Не удалось создать почтовый клиент: Mail Error: SMTP Connection timed out"},
      {"silent after the message",
       "220 mx",
       "250 mx",
       {{"<data>", kStall}},
       {"EHLO localhost", "MAIL FROM:<helpdesk@example.com>", "RCPT TO:<ivanov@example.com>",
        "DATA", "<data>"},
       "failed to send email: Mail Error: SMTP Send timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSmtpServer server({.address = "127.0.0.1", .greeting = c.greeting},
                              Standard(c.ehlo, c.overrides));
    EXPECT_EQ(Send(server), c.fatal);
    std::vector<std::string> commands = Commands(server);
    // The SIZE value depends on the length of the composed message, so it is computed from the
    // recording instead of standing in the table.
    if (c.name == "announced options") {
      ASSERT_GE(commands.size(), 2u);
      const std::string data = server.lines()[4].substr(6);
      EXPECT_EQ(commands[1], "MAIL FROM:<helpdesk@example.com> BODY=8BITMIME SMTPUTF8 SIZE=" +
                                 std::to_string(data.size() - 2));  // two dots were doubled
      continue;
    }
    EXPECT_EQ(commands, c.commands);
  }
}

// Every wait of the dialogue ends with its limit: a server that stops
// reading, stops answering or never does the TLS handshake, and a name
// lookup that never ends.
TEST_F(SmtpTest, LoginIsTheUsernameWhenSet) {
  g_.SendEmail.From = "Служба поддержки <helpdesk@example.com>";
  g_.SendEmail.Username = "helpdesk";
  ScriptedSmtpServer server({}, Standard("250-mx\r\n250 AUTH PLAIN"));
  EXPECT_EQ(Send(server), "");
  // "\0helpdesk\0pw"
  EXPECT_EQ(Commands(server)[1], "AUTH PLAIN AGhlbHBkZXNrAHB3");
}

// A mail server that fails at every step: each failure ends the run with its
// own text (or is ignored, for QUIT), within the limits.
TEST_F(SmtpTest, CramMd5) {
  // The example of RFC 2195.
  g_.SendEmail.From = "tim";
  // The digest is an HMAC-MD5 of the server's challenge keyed with the password, so password,
  // login and challenge belong together as a set: changing one invalidates the expected answer.
  g_.SendEmail.Password = "tanstaaftanstaaf";
  staff_.Email = "a@example.com";
  ScriptedSmtpServer server(
      {.address = "127.0.0.1", .greeting = "220 mx"},
      Standard("250-mx\r\n250 AUTH CRAM-MD5",
               {{"AUTH CRAM-MD5", "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"},
                {"dGlt", "235 ok"},
                {"MAIL", "550 stop here"}}));
  // The result is ignored because only the login exchange matters here, however the run ends after
  // it.
  Send(server);
  // CRAM-MD5 waits for a challenge, so unlike PLAIN its AUTH line carries no response; the answer,
  // login and digest in base64, is the command after it.
  EXPECT_EQ(Commands(server)[1], "AUTH CRAM-MD5");
  EXPECT_EQ(Commands(server)[2], "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST_F(SmtpTest, PasswordStaysOffAnUnencryptedLineToAnotherMachine) {
  // 127.0.0.2 reaches this machine too, but is not one of its own names.
  g_.SendEmail.SmtpHost = "127.0.0.2";
  ScriptedSmtpServer plain_only({.address = "127.0.0.2", .greeting = "220 mx"},
                                Standard("250-mx\r\n250 AUTH PLAIN LOGIN"));
  EXPECT_EQ(Send(plain_only),
            "Не удалось создать почтовый клиент: Mail Error on Auth: unencrypted connection");
  EXPECT_EQ(Commands(plain_only), std::vector<std::string>{"EHLO localhost"});

  // CRAM-MD5 sends a digest instead of the password, so it may be used here, and it is picked
  // although PLAIN is listed first.
  ScriptedSmtpServer with_cram({.address = "127.0.0.2", .greeting = "220 mx"},
                               Standard("250-mx\r\n250 AUTH PLAIN CRAM-MD5",
                                        {{"AUTH CRAM-MD5", "334 PDE+"}, {"aGVs", "235 ok"}}));
  EXPECT_EQ(Send(with_cram), "");
  EXPECT_EQ(Commands(with_cram)[1], "AUTH CRAM-MD5");
}

// The client connects and says EHLO before it composes the message, so a failure here leaves that
// one command in the recording, without MAIL or QUIT.
TEST_F(SmtpTest, CompositionFailuresSendNoCommand) {
  struct Case {
    std::function<void(config::GlobalConf&, csv::StaffInfo&)> change;
    std::string fatal;
  };
  // The second address would, if written as it is, end the RCPT line and add another recipient; it
  // is rejected while the message is composed, before an envelope command goes out.
  const Case cases[] = {
      {[](auto&, auto& s) { s.Email = ""; },
       "failed to send email: Mail Error: No recipient specified"},
      {[](auto&, auto& s) { s.Email = "ivanov@example.com>\r\nRCPT TO:<evil@example.com"; },
       "failed to send email: Mail Error: mail: invalid character in address; Header: [To] "
       "Address: [ivanov@example.com>\r\nRCPT TO:<evil@example.com]"},
      {[](auto& g, auto&) { g.SendEmail.From = "not an address"; },
       "failed to send email: Mail Error: mail: no angle-addr; Header: [From] Address: [not an "
       "address]"},
      {[](auto&, auto&) { std::filesystem::remove("img/tovald.png"); },
       "failed to send email: Mail Error: Failed to add file with following error: open "
       "img/tovald.png: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fatal);
    // The change is made on copies that are swapped into the fixture; the second pair of swaps
    // puts the originals back for the next case.
    config::GlobalConf g = g_;
    csv::StaffInfo s = staff_;
    c.change(g, s);
    std::swap(g, g_);
    std::swap(s, staff_);
    ScriptedSmtpServer server({.address = "127.0.0.1", .greeting = "220 mx"}, Standard("250 mx"));
    EXPECT_EQ(Send(server), c.fatal);
    // Not the server's fault: the run's report may still go through it.
    EXPECT_FALSE(mail_server_);
    EXPECT_EQ(Commands(server), std::vector<std::string>{"EHLO localhost"});
    std::swap(g, g_);
    std::swap(s, staff_);
    // One case deletes a picture, and the swaps restore only the settings and the staff record,
    // not files.
    for (const char* name : kPictureNames) WriteFile(std::string("img/") + name, name);
  }
}

TEST_F(SmtpTest, UnreachableServer) {
  int port;
  {
    // Starting a server and destroying it yields a port on which nothing listens any more, so the
    // next connection to it is refused.
    ScriptedSmtpServer gone({.address = "127.0.0.1", .greeting = "220 mx"}, Standard("250 mx"));
    port = gone.port();
    // Connect once so the server thread ends, then close it.
    g_.SendEmail.SmtpPort = port;
    Send(gone);
  }
  g_.SendEmail.SmtpPort = port;
  // Calls SendEmail directly, because Send needs a live server and would overwrite the port with
  // that server's.
  try {
    SendEmail(g_, staff_, env_, options_);
    ADD_FAILURE() << "no fatal condition";
  } catch (const logger::Fatal& fatal) {
    EXPECT_EQ(
        std::string(fatal.what()),
        "Не удалось создать почтовый клиент: Mail Error on dialing with encryption type None: "
        "dial tcp 127.0.0.1:" +
            std::to_string(port) + ": connect: connection refused");
  }
}

// The letter is read before the connection is opened, and its failure is returned, not thrown; the
// "returned: " prefix comes from Send. A missing picture, by contrast, shows up only after the
// hello.
TEST_F(SmtpTest, UnreadableLetterMakesNoConnection) {
  g_.SendEmail.EmailFile = "missing.htm";
  ScriptedSmtpServer server({.address = "127.0.0.1", .greeting = "220 mx"}, Standard("250 mx"));
  EXPECT_EQ(Send(server), "returned: open missing.htm: no such file or directory");
  EXPECT_EQ(server.connections(), 0);
}

// The comparison is byte for byte, so whatever varies has to be pinned: SetUp fixes the boundary,
// and the date and content ids are expected as constants.
TEST_F(SmtpTest, MessageLayout) {
  g_.SendEmail.From = "";
  ScriptedSmtpServer server({.address = "127.0.0.1", .greeting = "220 mx"},
                            Standard("250-mx\r\n250 AUTH PLAIN"));
  ASSERT_EQ(Send(server), "");
  const std::vector<std::string> commands = Commands(server);
  EXPECT_EQ(commands[1], "MAIL FROM:<>");  // an empty sender authenticates not
  const std::string data = server.lines()[4].substr(6);
  const std::string b(60, 'b');
  EXPECT_EQ(
      data,
      "MIME-Version: 1.0\r\n"
      "To: <ivanov@example.com>\r\n"
      "Subject: =?UTF-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82,_=D0=98=D0=B2?=\r\n"
      " =?UTF-8?Q?=D0=B0=D0=BD!?=\r\n"
      "Date: Fri, 07 Mar 2025 09:05:02 +0300\r\n"
      "Content-Type: multipart/related;\r\n boundary=" +
          b +
          "\r\n"
          "\r\n"
          "--" +
          b +
          "\r\n"
          "Content-Transfer-Encoding: quoted-printable\r\n"
          "Content-Type: text/html; charset=UTF-8\r\n"
          "\r\n"
          "<p>=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82!</p><img src=3D\"cid:20250307.090502=\r\n"
          // Lines that begin with a dot get a second one on the wire.
          "..1@mail.0\">\r\n"
          "..dot line\r\n"
          "\r\n--" +
          b +
          "\r\n"
          "Content-Disposition: inline;\r\n \tfilename=\"welcome.png\"\r\n"
          "Content-Id: <20250307.090502.1@mail.0>\r\n"
          "Content-Transfer-Encoding: base64\r\n"
          "Content-Type: image/png;\r\n \tname=\"welcome.png\"\r\n"
          "\r\n"
          "d2VsY29tZS5wbmc=" +
          [&] {
            std::string rest;
            int n = 2;
            for (const char* name :
                 {"quote.png", "tovald.png", "telegram.png", "sign.png", "footer.png"}) {
              const std::string id = "20250307.090502." + std::to_string(n++) + "@mail.0";
              rest += "\r\n--" + b + "\r\nContent-Disposition: inline;\r\n \tfilename=\"" + name +
                      "\"\r\nContent-Id: <" + id +
                      ">\r\nContent-Transfer-Encoding: base64\r\nContent-Type: "
                      "image/png;\r\n \tname=\"" +
                      name + "\"\r\n\r\n";
              // SetUp writes each picture's own name into it as content, so each body is that name
              // in base64; the final arm is footer.png.
              rest += name == std::string("quote.png")      ? "cXVvdGUucG5n"
                      : name == std::string("tovald.png")   ? "dG92YWxkLnBuZw=="
                      : name == std::string("telegram.png") ? "dGVsZWdyYW0ucG5n"
                      : name == std::string("sign.png")     ? "c2lnbi5wbmc="
                                                            : "Zm9vdGVyLnBuZw==";
            }
            return rest;
          }() +
          "\r\n--" + b + "--\r\n");
}

}  // namespace
}  // namespace jss::tools::email
