// The daily run with the real operations against a Jira server that stalls
// or drips: each employee's step ends within its limit, the error record
// names the cause, and the run finishes with its summary.
#include "app/run/live_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/run/process_users.h"
#include "fake_env.h"
#include "raw_http_server.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::RawServer;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::Silence;
using jss::testing::WriteFile;

// Runs processUsers for one employee against a local server that misbehaves in a scripted way,
// then checks the elapsed time, the two error records and the closing summary. The limits are cut
// to one second so that the cause named in a record can be traced to the one limit the case sets.
TEST(LiveOperationsTest, RunEndsWithinTheLimitsAgainstASlowServer) {
  struct Case {
    std::string name;
    std::function<void(RawServer& server, int fd)> serve;
    atlassian::NetworkLimits limits;
    std::string create_error;  // after "Ошибка: "
    std::string group_error;
  };
  atlassian::NetworkLimits silent, dripping;
  // Only one limit is shortened per case and the others keep their defaults. The silent server
  // must trip answer. The dripping one sends its headers at once, so it must trip exchange, the
  // limit on the complete answer.
  silent.answer = std::chrono::seconds(1);
  dripping.exchange = std::chrono::seconds(1);
  const std::string status =
      "request failed. Please analyze the request body for more "
      "details. Status code: 400";
  const Case cases[] = {
      {"no answer at all",
       [](RawServer& server, int fd) {
         RawServer::ReadRequest(fd);
         Silence(server);
       },
       silent, "Post \"{url}/rest/api/2/user\": no answer from the server within 1 seconds",
       "No response returned: Post \"{url}/rest/api/2/group/user?groupname=it-members\": no "
       "answer from the server within 1 seconds"},
      {"an answer that drips a byte at a time",
       [](RawServer& server, int fd) {
         if (!RawServer::ReadRequest(fd)) return;
         RawServer::Send(fd,
                         "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n"
                         "Content-Length: 1000\r\n\r\n");
         // One byte in 100 ms would need about 100 seconds for the announced 1000 bytes, so the
         // body cannot complete before the one-second limit. The loop watches stopping() so that
         // the handler can end when the server shuts down.
         while (!server.stopping()) {
           RawServer::Send(fd, " ");
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
       },
       dripping, status, status + ": no complete answer within 1 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempCwd cwd;
    WriteFile("staff.csv",
              "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;Офис_минус_1_GUID\n"
              "Петров;Пётр;p.petrov;p@example.com;Работает;2025-03-07;"
              "D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n");
    // Declared before it is assigned because the handler captures the pointer by reference and
    // dereferences it. The first request comes from processUsers below, when the pointer is
    // already set.
    std::unique_ptr<RawServer> server;
    server = std::make_unique<RawServer>([&](int fd, int) { c.serve(*server, fd); });
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port());
    config::GlobalConf g;
    g.Host = url;
    g.Token = "t";
    g.DataFile = "staff.csv";
    g.ProcessUsers.DefaultGroups = "confluence-users";
    FakeEnv env;
    std::filesystem::create_directories("logs/run");
    tools::logger::RunLog log(env, "./logs/run");
    RunShared shared;

    const auto start = std::chrono::steady_clock::now();
    // The factory builds the services around the logger it is handed, while shared and the limits
    // are the same objects on every call. They must therefore outlive processUsers.
    processUsers(g, log, [&](tools::logger::Logger& l) {
      return std::make_unique<LiveServices>(g, l, shared, c.limits);
    });
    // Three requests, each ended by its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));

    const auto with_url = [&](std::string text) {
      // The search restarts at the beginning after every replacement and ends because the address
      // itself does not contain {url}.
      for (size_t at; (at = text.find("{url}")) != std::string::npos;) text.replace(at, 5, url);
      return text;
    };
    const std::string errors = ReadFileOrMissing(log.ErrorPath());
    // The record's own address has a double slash after the port, while the cause below it has a
    // single one. Both are compared literally, so a change in how the address is joined shows up
    // here.
    EXPECT_NE(errors.find("ошибка обработки POST запроса по адресу " + url +
                          "//rest/api/2/user\nОшибка: " + with_url(c.create_error) + "\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("ошибка добавления пользователя p.petrov в группу it-members\nОшибка: " +
                          with_url(c.group_error) + "\n"),
              std::string::npos)
        << errors;
    const std::string output = ReadFileOrMissing(log.OutputPath());
    // The employee is listed once for every failed request, three times in all, so the summary
    // does not merge repeats. Matching the end of the file also proves that nothing is logged
    // after the list. The group it-members is derived from the office GUID in staff.csv.
    EXPECT_TRUE(output.ends_with(std::string("Список сотрудников с ошибками:\n[") +
                                 "{it-members Петров Пётр Пётр p.petrov p@example.com true} "
                                 "{it-members Петров Пётр Пётр p.petrov p@example.com true} "
                                 "{it-members Петров Пётр Пётр p.petrov p@example.com true}]\n"))
        << output;
  }
}

}  // namespace
}  // namespace jss::app
