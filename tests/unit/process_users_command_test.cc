// The real run holds the working folder's lock from before its first
// request to Jira until its end; a dry run needs none.
#include "app/run/process_users_command.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/cli/entry.h"
#include "fake_directory.h"
#include "fake_env.h"
#include "tools/files/run_lock.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::FakeJira;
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

}  // namespace
}  // namespace jss::app
