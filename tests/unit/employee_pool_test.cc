// Employees handled side by side write the same log as one after another,
// and every way of stopping stops the pool the same way.
#include "app/run/employee_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/run/process_users.h"
#include "fake_directory.h"
#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::FakeJira;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// Logs as the live operations do, takes a time that differs from one
// employee to the next (so that they finish out of order), and fails for
// some logins.
void Script(FakeJira& jira) {
  jira.log_like_jira = true;
  jira.delay = [](std::string_view login) {
    return std::chrono::milliseconds((login.size() * 7 + login.back()) % 9);
  };
  jira.fail = [](const std::string& call) -> std::optional<std::string> {
    if (call.starts_with("create ") && call.ends_with("3"))
      return "нельзя создать " + call.substr(7);
    if (call.starts_with("group ") && call.ends_with("5 hr-members")) return "нет группы";
    if (call.starts_with("update ") && call.ends_with("2")) return "нет пользователя";
    return std::nullopt;
  };
}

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
  bool fatal = false;
  RunReport report;
};

RunOutput RunStaff(int parallel, FakeJira& jira, tools::system::StopToken* stop = nullptr) {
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
  RunOutput out;
  tools::system::StopToken never;
  try {
    out.report = processUsers(g, log, jira.Factory(), stop ? *stop : never);
  } catch (const tools::logger::Fatal&) {
    out.fatal = true;
  }
  out.output = ReadFileOrMissing(log.OutputPath());
  out.errors = ReadFileOrMissing(log.ErrorPath());
  out.console = env.out;
  return out;
}

TEST(EmployeePoolTest, ParallelRunWritesTheSequentialLog) {
  FakeJira one, eight;
  Script(one);
  Script(eight);
  const RunOutput sequential = RunStaff(1, one);
  const RunOutput parallel = RunStaff(8, eight);
  EXPECT_EQ(parallel.output, sequential.output);
  EXPECT_EQ(parallel.errors, sequential.errors);
  EXPECT_EQ(parallel.console, sequential.console);
  EXPECT_NE(sequential.errors.find("нельзя создать new3"), std::string::npos);
  EXPECT_NE(sequential.console.find("{\"errorMessages\":[\"no gone2\"]}\n"), std::string::npos);
  EXPECT_EQ(one.most_at_once(), 1);
  EXPECT_GE(eight.most_at_once(), 2);
  EXPECT_LE(eight.most_at_once(), 8);
}

TEST(EmployeePoolTest, FatalFailureWritesEveryEmployeeThatWasHandled) {
  FakeJira jira;
  Script(jira);
  jira.fatal_mail_for = "new20";
  const RunOutput run = RunStaff(8, jira);
  EXPECT_TRUE(run.fatal);
  // Every account that was created has its records in the log, in order.
  const std::set<std::string> created = jira.created();
  size_t last = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string login = "new" + std::to_string(i);
    const size_t at = run.output.find("Создаём пользователя " + login + "\n");
    EXPECT_EQ(at != std::string::npos, created.count(login) == 1) << login;
    if (at != std::string::npos) {
      EXPECT_GT(at, last) << login;
      last = at;
    }
  }
  EXPECT_EQ(created.count("new20"), 1u);
  // Nothing of the dismissals, nor the summary.
  EXPECT_EQ(run.output.find("Модифицируем"), std::string::npos);
  EXPECT_EQ(run.output.find("Количество"), std::string::npos);
}

// However the run is stopped, no employee starts after the stop: those
// under way finish, and nothing of the next phase is done.
TEST(EmployeePoolTest, NoEmployeeStartsAfterAStop) {
  struct Case {
    int parallel;
    bool fatal;           // new5's welcome letter ends the process; else new5 asks for a stop
    size_t most_created;  // new0..new5 and those under way
  };
  const Case cases[] = {{1, true, 6}, {4, true, 9}, {1, false, 6}, {4, false, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fatal ? "fatal failure, " : "stop request, ") +
                 std::to_string(c.parallel) + " at a time");
    FakeJira jira;
    tools::system::StopToken stop;
    // Those after new5 cannot finish before the stop comes, however the
    // threads are scheduled: they wait for it (2 s at most).
    jira.delay = [&stop](std::string_view login) {
      if (login.starts_with("new") && std::stoi(std::string(login.substr(3))) > 5) {
        for (int i = 0; i < 200 && !stop.stop_requested(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      return std::chrono::milliseconds(0);
    };
    if (c.fatal) {
      jira.fatal_mail_for = "new5";
    } else {
      jira.fail = [&stop](const std::string& call) -> std::optional<std::string> {
        if (call == "create new5") stop.RequestStop();
        return std::nullopt;
      };
    }
    const RunOutput run = RunStaff(c.parallel, jira, &stop);
    EXPECT_EQ(run.fatal, c.fatal);
    EXPECT_TRUE(stop.stop_requested());
    const size_t created = jira.created().size();
    EXPECT_GE(created, 6u);
    EXPECT_LE(created, c.most_created);
    for (const std::string& call : jira.calls()) EXPECT_FALSE(call.starts_with("update")) << call;
    if (c.fatal) continue;
    // The run ends with its summary; those never started are reported so.
    EXPECT_TRUE(run.report.stopped);
    size_t not_started = 0;
    for (const Outcome& o : run.report.outcomes) {
      if (o.result == Result::kNotStarted) ++not_started;
    }
    EXPECT_EQ(not_started, 40 - created + 12);
    EXPECT_NE(run.output.find("Количество отключенных сотрудников - 0"), std::string::npos);
  }
}

// Rows of one login run in file order, never side by side: the account
// ends as the last row says, as in a run that takes them one by one.
TEST(EmployeePoolTest, RowsOfOneLoginKeepTheFileOrder) {
  ScopedTempCwd cwd;
  std::string text =
      "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n";
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 6; ++i) {
      // One login in any letter case, as Jira compares logins.
      text += std::string("Двойник;Ян;") + (round % 2 ? "TWIN" : "twin") + std::to_string(i) +
              ";r" + std::to_string(round) +
              "@x;Работает;2025-03-07;;D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n";
    }
  }
  WriteFile("staff.csv", text);
  std::filesystem::create_directories("logs/run");
  FakeEnv env;
  tools::logger::RunLog log(env, "./logs/run");
  config::GlobalConf g;
  g.DataFile = "staff.csv";
  g.Parallel = 8;
  FakeJira jira;
  jira.delay = [](std::string_view) { return std::chrono::milliseconds(10); };
  processUsers(g, log, jira.Factory());
  EXPECT_FALSE(jira.login_overlapped());
  EXPECT_GE(jira.most_at_once(), 2);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(jira.account("twin" + std::to_string(i))->email, "r3@x");
  }
}

// The employee at the head of the list writes as it goes: a record is in
// the log while the employee's steps still run, so that a killed run loses
// nothing of it.
TEST(EmployeePoolTest, HeadOfTheListWritesAsItGoes) {
  for (int parallel : {1, 4}) {
    SCOPED_TRACE(parallel);
    FakeJira jira;
    jira.log_like_jira = true;
    bool written = false;
    jira.fail = [&](const std::string& call) -> std::optional<std::string> {
      // Logged just before this call, by the same step.
      if (call == "create new0") {
        written = ReadFileOrMissing("logs/run/output.log").find("Создаём пользователя new0\n") !=
                  std::string::npos;
      }
      return std::nullopt;
    };
    RunStaff(parallel, jira);
    EXPECT_TRUE(written);
  }
}

// A system that refuses a thread (ulimit -u, TasksMax) gets a report with
// the cause, not std::terminate; the threads already started end.
TEST(EmployeePoolTest, RefusedThreadIsAFatalReport) {
  ScopedTempCwd cwd;
  FakeEnv env;
  tools::logger::RunLog log(env, "./logs/run");
  FakeJira jira;
  tools::system::StopToken stop;
  int started = 0;
  const StartThread refuse_the_third = [&](std::function<void()> body) {
    if (++started == 3) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  };
  try {
    EmployeePool pool(4, jira.Factory(), log, stop, refuse_the_third);
    ADD_FAILURE() << "no report";
  } catch (const tools::logger::Fatal& fatal) {
    EXPECT_STREQ(fatal.what(),
                 "не удалось запустить поток обработки сотрудников: Resource temporarily "
                 "unavailable");
  }
  EXPECT_EQ(started, 3);
}

// When the run fails while writing (here `done` throws for the head of the
// list), Run returns only once every worker has left the employee it was
// in: after the return, the list and the steps are gone.
TEST(EmployeePoolTest, FailureWhileWritingWaitsForTheWorkers) {
  ScopedTempCwd cwd;
  FakeEnv env;
  std::filesystem::create_directories("logs/run");
  tools::logger::RunLog log(env, "./logs/run");
  FakeJira jira;
  tools::system::StopToken stop;
  const StaffInfo first{"it-members", "Новиков Ян", "Ян", "new1", "n1@x", true};
  const StaffInfo second{"it-members", "Орлов Олег", "Олег", "new2", "n2@x", true};
  const StaffList list = {first, second};
  std::atomic<bool> second_started{false}, second_finished{false};
  const EmployeeSteps steps = [&](const StaffInfo& staff, tools::logger::Logger&,
                                  StaffServices&) -> std::vector<Outcome> {
    if (staff.AdLogin == "new1") {
      while (!second_started) std::this_thread::yield();
    } else {
      second_started = true;
      while (!stop.stop_requested()) std::this_thread::yield();
      // Still at work well after the stop: a Run that did not wait has
      // long returned by now.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      second_finished = true;
    }
    return {};
  };
  EmployeePool pool(2, jira.Factory(), log, stop);
  EXPECT_THROW(pool.Run(list, steps,
                        [](const StaffInfo&, std::vector<Outcome>) {
                          throw tools::logger::Fatal("запись не удалась");
                        }),
               tools::logger::Fatal);
  EXPECT_TRUE(second_finished);
}

// A log that cannot be written any more ends the run: the pool stops
// starting employees and lets go of what they use before it returns.
TEST(EmployeePoolTest, LogThatBreaksMidRunStopsThePool) {
  for (int parallel : {1, 4}) {
    SCOPED_TRACE(parallel);
    FakeJira jira;
    jira.log_like_jira = true;
    jira.delay = [](std::string_view) { return std::chrono::milliseconds(5); };
    jira.fail = [](const std::string& call) -> std::optional<std::string> {
      // Moved away in one step: a record written meanwhile cannot bring
      // the folder back.
      if (call == "create new10") std::filesystem::rename("logs/run", "logs/gone");
      return std::nullopt;
    };
    const RunOutput run = RunStaff(parallel, jira);
    EXPECT_TRUE(run.fatal);
    // new10, those under way and their window at most; never the rest.
    EXPECT_LE(jira.created().size(), 11u + 2 * static_cast<size_t>(parallel));
  }
}

}  // namespace
}  // namespace jss::app
