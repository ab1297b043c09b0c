// The fixture of the mail dialogue's tests: a letter with its pictures in a
// fresh folder, settings pointing at a scripted server, limits lowered to
// half a second.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_env.h"
#include "scripted_smtp_server.h"
#include "tools/email/send_email.h"
#include "tools/logger/logger.h"

namespace jss::tools::email {

using jss::testing::FakeEnv;
using jss::testing::kStall;
using jss::testing::ScopedTempCwd;
using jss::testing::ScriptedSmtpServer;
using jss::testing::Standard;
using jss::testing::WriteFile;

// Answers the first EHLO with `first`, the one after STARTTLS with `second`.
inline ScriptedSmtpServer::Respond SecondEhlo(std::string first, std::string second) {
  auto seen = std::make_shared<int>(0);
  return [seen, first, second](const std::string& line) -> std::string {
    if (line.starts_with("EHLO")) return ++*seen == 1 ? first : second;
    return Standard("")(line);
  };
}

class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("img");
    for (const char* name : kPictureNames) WriteFile(std::string("img/") + name, name);
    WriteFile("letter.htm", "<p>Привет!</p><img src=\"cid:welcome.png\">\n.dot line\n");
    g_.SendEmail.EmailFile = "letter.htm";
    g_.SendEmail.ImagesFolder = "img";
    g_.SendEmail.From = "helpdesk@example.com";
    g_.SendEmail.Password = "pw";
    g_.SendEmail.Subject = "Привет, %Username%!";
    g_.SendEmail.SmtpHost = "127.0.0.1";
    staff_.Email = "ivanov@example.com";
    staff_.StaffName = "Иван";
    options_.limits.connect = options_.limits.send = options_.limits.auth =
        std::chrono::milliseconds(500);
    options_.boundary = [] { return std::string(60, 'b'); };
  }

  // Runs SendEmail against the server; returns the fatal message, or "" on
  // success. mail_server_ says whether the fatal end blamed the server.
  std::string Send(ScriptedSmtpServer& server) {
    g_.SendEmail.SmtpPort = server.port();
    mail_server_ = false;
    try {
      auto error = SendEmail(g_, staff_, env_, options_);
      return error ? "returned: " + error->text : "";
    } catch (const logger::Fatal& fatal) {
      mail_server_ = fatal.mail_server();
      return fatal.what();
    }
  }

  // The recorded command lines, the message left out.
  static std::vector<std::string> Commands(ScriptedSmtpServer& server) {
    std::vector<std::string> out;
    for (const std::string& line : server.lines()) {
      out.push_back(line.starts_with("<data>") ? "<data>" : line);
    }
    return out;
  }

  ScopedTempCwd cwd_;
  FakeEnv env_;
  config::GlobalConf g_;
  csv::StaffInfo staff_;
  SendOptions options_;
  bool mail_server_ = false;
};

}  // namespace jss::tools::email
