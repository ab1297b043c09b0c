// Employees handled side by side write the same log as one after another.
#include "app/employee_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app/process_users.h"
#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// What all workers' operations share: what was called, how many ran at once.
struct Calls {
  std::mutex mutex;
  std::set<std::string> created;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::string fatal_for;  // a login whose e-mail ends the process
};

// Operations that log as the real ones do, take a varying time, and fail
// for some logins.
class SlowOperations final : public StaffOperations {
 public:
  SlowOperations(tools::logger::Logger& log, Calls& calls) : log_(log), calls_(calls) {}

  std::optional<Error> CreateUserWithNotification(const StaffInfo& s,
                                                  const config::GlobalConf&) override {
    Busy(s);
    log_.LogOutput("Создаём пользователя " + std::string(s.AdLogin), "[USER]");
    {
      std::lock_guard<std::mutex> lock(calls_.mutex);
      calls_.created.insert(std::string(s.AdLogin));
    }
    if (s.AdLogin.ends_with("3")) return Error{"нельзя создать " + std::string(s.AdLogin)};
    return std::nullopt;
  }
  std::optional<Error> SendEmail(const config::GlobalConf&, const StaffInfo& s) override {
    if (s.AdLogin == calls_.fatal_for) throw tools::logger::Fatal("failed to send email: 550 no");
    return std::nullopt;
  }
  std::optional<Error> AddUserToGroup(std::string_view username, std::string_view group,
                                      const config::GlobalConf&) override {
    log_.LogOutput(
        "Добавляем пользователя " + std::string(username) + " в группу " + std::string(group),
        "[GROUP]");
    if (username.ends_with("5") && group == "hr-members") return Error{"нет группы"};
    return std::nullopt;
  }
  std::optional<Error> UpdateUser(const StaffInfo& s, const config::GlobalConf&) override {
    Busy(s);
    log_.LogOutput("Модифицируем пользователя " + std::string(s.AdLogin), "[USER]");
    if (s.AdLogin.ends_with("2")) {
      log_.env().WriteStdoutLine("{\"errorMessages\":[\"no " + std::string(s.AdLogin) + "\"]}");
      return Error{"нет пользователя"};
    }
    return std::nullopt;
  }

 private:
  // Takes a time that differs from one employee to the next, so that they
  // finish out of order.
  void Busy(const StaffInfo& s) {
    const int now = ++calls_.running;
    for (int most = calls_.most; now > most && !calls_.most.compare_exchange_weak(most, now);) {
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds((s.AdLogin.size() * 7 + s.AdLogin.back()) % 9));
    --calls_.running;
  }

  tools::logger::Logger& log_;
  Calls& calls_;
};

std::string StaffFile() {
  std::string text =
      "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n";
  for (int i = 0; i < 40; ++i) {
    const std::string guid =
        i % 2 ? "909EC8C0-D456-444D-A108-DC797AD08633" : "D18B78BF-2CFB-40C8-BD6A-3BE47A765794";
    text += "Новиков;Ян;new" + std::to_string(i) + ";n" + std::to_string(i) +
            "@x;Работает;2025-03-07;;" + guid + "\n";
  }
  for (int i = 0; i < 12; ++i) {
    text += "Ушедший;Лев;gone" + std::to_string(i) + ";g@x;Не работает;2019-01-01;2025-03-06;x\n";
  }
  return text;
}

struct RunOutput {
  std::string output, errors, console;
};

RunOutput RunStaff(int parallel, Calls& calls, bool expect_fatal = false) {
  ScopedTempCwd cwd;
  WriteFile("staff.csv", StaffFile());
  std::filesystem::create_directories("logs/run");
  FakeEnv env;
  tools::logger::RunLog log(env, "./logs/run");
  config::GlobalConf g;
  g.DataFile = "staff.csv";
  g.Token = "t";
  g.ProcessUsers.DefaultGroups = "confluence-users";
  g.SendEmail.SendEmailToNew = true;
  g.Parallel = parallel;
  SlowOperations ops(log, calls);
  const std::function<std::unique_ptr<StaffOperations>(tools::logger::Logger&)> workers =
      [&](tools::logger::Logger& l) { return std::make_unique<SlowOperations>(l, calls); };
  bool fatal = false;
  try {
    processUsers(g, log, ops, &workers);
  } catch (const tools::logger::Fatal&) {
    fatal = true;
  }
  EXPECT_EQ(fatal, expect_fatal);
  return {ReadFileOrMissing(log.OutputPath()), ReadFileOrMissing(log.ErrorPath()), env.out};
}

TEST(EmployeePoolTest, ParallelRunWritesTheSequentialLog) {
  Calls one, eight;
  const RunOutput sequential = RunStaff(1, one);
  const RunOutput parallel = RunStaff(8, eight);
  EXPECT_EQ(parallel.output, sequential.output);
  EXPECT_EQ(parallel.errors, sequential.errors);
  EXPECT_EQ(parallel.console, sequential.console);
  EXPECT_NE(sequential.errors.find("нельзя создать new3"), std::string::npos);
  EXPECT_NE(sequential.console.find("{\"errorMessages\":[\"no gone2\"]}\n"), std::string::npos);
  EXPECT_EQ(one.most, 1);
  EXPECT_GE(eight.most, 2);
  EXPECT_LE(eight.most, 8);
}

TEST(EmployeePoolTest, FatalFailureWritesEveryEmployeeThatWasHandled) {
  Calls calls;
  calls.fatal_for = "new20";
  const RunOutput run = RunStaff(8, calls, /*expect_fatal=*/true);
  // Every account that was created has its records in the log, in order.
  size_t last = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string login = "new" + std::to_string(i);
    const size_t at = run.output.find("Создаём пользователя " + login + "\n");
    EXPECT_EQ(at != std::string::npos, calls.created.count(login) == 1) << login;
    if (at != std::string::npos) {
      EXPECT_GT(at, last) << login;
      last = at;
    }
  }
  EXPECT_EQ(calls.created.count("new20"), 1u);
  // Nothing of the dismissals, nor the summary.
  EXPECT_EQ(run.output.find("Модифицируем"), std::string::npos);
  EXPECT_EQ(run.output.find("Количество"), std::string::npos);
}

}  // namespace
}  // namespace jss::app
