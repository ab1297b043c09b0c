// The real run holds the working folder's lock from before its first
// request to Jira until its end; a dry run needs none.
#include "app/run/process_users_command.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/cli/entry.h"
#include "app/state/run_state.h"
#include "fake_directory.h"
#include "fake_env.h"
#include "faulty_env.h"
#include "tools/files/run_lock.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::FakeJira;
using jss::testing::FaultyEnv;
using jss::testing::FileFault;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;
using tools::files::RunLock;

constexpr const char* kLock = "./jira-staff-sync.lock";

class ProcessUsersCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("staff.csv",
              "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;"
              "Офис_минус_1_GUID\n"
              "Иванов;Иван;ivanov;ivanov@x;Работает;2025-03-07;;"
              "D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n"
              "Кузнецов;Кузьма;kuznetsov;k@x;Не работает;2019-01-01;2025-03-06;x\n");
  }

  int Run(const std::string& settings) {
    WriteFile("c.yaml", "dataFile: staff.csv\ntoken: t\n" + settings);
    const char* argv[] = {"jira-staff-sync", "process-users", "-c", "c.yaml"};
    return RunMain(4, argv, env_, "./logs/run",
                   [&](const config::GlobalConf&, tools::logger::Logger& log, RunShared&) {
                     return jira_.Factory()(log);
                   });
  }

  ScopedTempCwd cwd_;
  FakeEnv env_;
  FakeJira jira_;
};

TEST_F(ProcessUsersCommandTest, RealRunHoldsTheLockUntilItEnds) {
  std::mutex mutex;
  std::vector<std::string> seen;  // what a second run would find, at each call
  jira_.fail = [&](const std::string& call) -> std::optional<std::string> {
    auto probe = RunLock::Acquire(tools::system::Env::Default(), kLock, "probe");
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(call + (std::holds_alternative<RunLock::Taken>(probe) ? " taken" : " free"));
    return std::nullopt;
  };
  EXPECT_EQ(Run(""), 0) << ReadFileOrMissing("./logs/run/error.log");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.front(), "create ivanov taken");
  EXPECT_EQ(seen.back(), "update kuznetsov taken");
  for (const std::string& call : seen) EXPECT_TRUE(call.ends_with(" taken")) << call;
  // Released at the end: the next run gets it.
  EXPECT_TRUE(std::holds_alternative<RunLock>(RunLock::Acquire(tools::system::Env::Default(), kLock, "next")));
}

TEST_F(ProcessUsersCommandTest, LockTakenByAnotherRun) {
  auto other = RunLock::Acquire(tools::system::Env::Default(), kLock, "PID 7, начат 2025/03/07 09:00:00");
  ASSERT_TRUE(std::holds_alternative<RunLock>(other));
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(jira_.calls(), std::vector<std::string>{});
  // A dry run changes nothing and may look beside the real one.
  EXPECT_EQ(Run("dryRun: true\n"), 0) << ReadFileOrMissing("./logs/run/error.log");
}

// A morning on a machine that fails under it: every file the run writes, each
// way a write fails, at each point of the morning. A record or a state that
// cannot be written stops the run before its next change and ends it with
// the fatal report naming the file; the run's own files at the end are
// errors of the run; a lock that cannot be written is refused before any
// request.
// Today is 2025-03-07. Orlov's department is unknown (an error record
// first), two newcomers to create with their letters, a dismissal, and a
// letter owed from an earlier run.
void PrepareMorning(FakeJira& jira) {
  const std::string it = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794";
  WriteFile("staff.csv",
            "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;"
            "Офис_минус_1_GUID\n"
            "Орлов;Орёл;orlov;o@x;Работает;2025-03-07;;unknown\n"
            "Новый;Один;new1;new1@x;Работает;2025-03-07;;" + it + "\n" +
            "Новый;Два;new2;new2@x;Работает;2025-03-07;;" + it + "\n" +
            "Старый;Сотрудник;old;old@x;Работает;2020-01-01;;" + it + "\n" +
            "Ушедший;Лев;gone;gone@x;Не работает;2019-01-01;2025-03-06;" + it + "\n");
  WriteFile("c.yaml",
            "dataFile: staff.csv\ntoken: t\nreconcile: true\nerrorExitCode: 2\n"
            "summaryFile: summary.json\nmetricsFile: metrics.prom\n"
            "processUsers:\n  defaultGroups: a\nsendEmail:\n  sendEmailToNew: true\n");
  RunState state;
  state.watermark = tools::csv::Date{2025, 3, 6};
  state.letters.push_back(
      {"old", "old@x", "Сотрудник", "Старый Сотрудник", "it-members", {2025, 3, 5}});
  ASSERT_FALSE(SaveState(tools::system::Env::Default(), "./jira-staff-sync.state", state));
  jira.log_like_jira = true;
  jira.AddAccount({"old", "old@x", "Старый Сотрудник", true, {"it-members", "a"}});
  jira.AddAccount({"gone", "gone@x", "Ушедший Лев", true, {"it-members"}});
}

int RunMorning(FaultyEnv& env, FakeJira& jira) {
  const char* argv[] = {"jira-staff-sync", "process-users", "-c", "c.yaml"};
  return RunMain(4, argv, env, "./logs/run",
                 [&](const config::GlobalConf&, tools::logger::Logger& log, RunShared& shared) {
                   jira.halt = &shared.stop;
                   return jira.Factory()(log);
                 });
}

// A morning on a machine that fails under it: every file the run writes, each
// way a write fails, at each point of the morning. A record or a state that
// cannot be written stops the run before its next change and ends it with
// the fatal report naming the file; the run's own files at the end are
// errors of the run; a lock that cannot be written is refused before any
// request.
TEST(FilesThatFailTest, EachFileEachFaultEachPhase) {
  enum class Phase { kBeforeAnyChange, kBetweenPeople, kLettersPhase, kAtTheEnd };
  // When each phase begins: right after the directory call that ends the
  // one before, on the worker that made it; the end, once the last letter
  // is recorded (one worker writes each record as it is made).
  const std::map<Phase, std::string> begins = {
      {Phase::kBetweenPeople, "create new1"},
      {Phase::kLettersPhase, "switch gone off"},
      {Phase::kAtTheEnd, "Приветственное письмо отправлено: old"}};
  // The changes that must not come once the fault is armed.
  const std::map<Phase, std::vector<std::string>> after = {
      {Phase::kBeforeAnyChange, {"create new1", "create new2", "switch gone off", "email old@x"}},
      {Phase::kBetweenPeople, {"create new2", "switch gone off", "email old@x"}},
      {Phase::kLettersPhase, {"email old@x"}},
      {Phase::kAtTheEnd, {}}};
  struct Fault {
    std::string name;
    FileFault::Kind kind;
    int err;
    size_t after_bytes;
    std::string cause;
  };
  const Fault faults[] = {
      {"full after a few bytes", FileFault::Kind::kWrite, ENOSPC, 10, "no space left on device"},
      {"input/output error", FileFault::Kind::kWrite, EIO, 0, "input/output error"},
      {"read-only at open", FileFault::Kind::kOpen, EROFS, 0, "read-only file system"},
  };
  struct Row {
    std::string file;  // as the fault names it
    Phase phase;
    int status;
    std::string stderr_names;  // in the fatal report; empty: none, an error of the run
  };
  const std::string log_file = "./logs/run/output.log";
  const std::string state = "./jira-staff-sync.state.tmp";
  const Row rows[] = {
      {"output.log", Phase::kBeforeAnyChange, 1, log_file},
      {"output.log", Phase::kBetweenPeople, 1, log_file},
      {"output.log", Phase::kLettersPhase, 1, log_file},
      {"output.log", Phase::kAtTheEnd, 1, log_file},
      {"error.log", Phase::kBeforeAnyChange, 1, "./logs/run/error.log"},
      {"jira-staff-sync.state.tmp", Phase::kBeforeAnyChange, 1, state},
      {"jira-staff-sync.state.tmp", Phase::kBetweenPeople, 1, state},
      {"jira-staff-sync.state.tmp", Phase::kLettersPhase, 1, state},
      {"jira-staff-sync.state.tmp", Phase::kAtTheEnd, 2, ""},
      {"summary.json.tmp", Phase::kAtTheEnd, 2, ""},
      {"metrics.prom.tmp", Phase::kAtTheEnd, 2, ""},
      {"jira-staff-sync.lock", Phase::kBeforeAnyChange, 1, "./jira-staff-sync.lock"},
  };
  for (const Row& row : rows) {
    for (const Fault& fault : faults) {
      // A lock is written once, its few bytes fit: only a refusal or the
      // first byte failing counts.
      const size_t bytes = row.file.ends_with(".lock") ? 0 : fault.after_bytes;
      SCOPED_TRACE(row.file + ", " + fault.name + ", phase " +
                   std::to_string(static_cast<int>(row.phase)));
      ScopedTempCwd cwd;
      FaultyEnv env_;
      FakeJira jira_;
      PrepareMorning(jira_);
      FileFault f;
      f.path = row.file;
      f.kind = fault.kind;
      f.err = fault.err;
      f.after_bytes = bytes;
      std::atomic<bool> armed{row.phase == Phase::kBeforeAnyChange};
      if (row.phase == Phase::kAtTheEnd) {
        const std::string line = begins.at(row.phase);
        f.armed = [&env_, line] { return env_.Seen(line); };
      } else if (!armed) {
        const std::string trigger = begins.at(row.phase);
        jira_.fail = [&armed, trigger](const std::string& call) -> std::optional<std::string> {
          if (call == trigger) armed = true;
          return std::nullopt;
        };
        f.armed = [&armed] { return armed.load(); };
      }
      env_.faults.push_back(f);

      const int status = RunMorning(env_, jira_);
      EXPECT_GT(env_.failed.load(), 0) << "the fault was never reached";
      EXPECT_EQ(status, row.status) << env_.err;
      if (row.stderr_names.empty()) {
        EXPECT_EQ(env_.err, "");
        const std::string summary = ReadFileOrMissing("summary.json");
        const std::string metrics = ReadFileOrMissing("metrics.prom");
        // Named in whichever of the run's files could still be written.
        EXPECT_TRUE(summary.find("\"runErrors\": 1") != std::string::npos ||
                    metrics.find("jira_staff_sync_last_run_run_errors 1") != std::string::npos)
            << summary << metrics;
      } else {
        EXPECT_NE(env_.err.find(row.stderr_names), std::string::npos) << env_.err;
        EXPECT_NE(env_.err.find(fault.cause), std::string::npos) << env_.err;
      }
      const std::vector<std::string> calls = jira_.calls();
      for (const std::string& change : after.at(row.phase)) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), change), 0) << change;
      }
      if (row.file.ends_with(".lock")) {
        EXPECT_EQ(calls, std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace jss::app
