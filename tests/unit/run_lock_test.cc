#include "tools/files/run_lock.h"

#include <gtest/gtest.h>

#include "fake_env.h"

namespace jss::tools::files {
namespace {

TEST(RunLockTest, OneHolderAtATime) {
  jss::testing::ScopedTempCwd cwd;
  {
    auto first = RunLock::Acquire("run.lock", "PID 1, начат сегодня");
    ASSERT_TRUE(std::holds_alternative<RunLock>(first));
    auto second = RunLock::Acquire("run.lock", "PID 2");
    ASSERT_TRUE(std::holds_alternative<RunLock::Taken>(second));
    EXPECT_EQ(std::get<RunLock::Taken>(second).holder, "PID 1, начат сегодня");
  }
  auto unusable = RunLock::Acquire("/nonexistent/run.lock", "x");
  ASSERT_TRUE(std::holds_alternative<system::Error>(unusable));
  EXPECT_EQ(std::get<system::Error>(unusable).text,
            "lock /nonexistent/run.lock: no such file or directory");
  // The holder ended: the next run gets the lock and its own words in it.
  EXPECT_TRUE(std::holds_alternative<RunLock>(RunLock::Acquire("run.lock", "PID 3")));
  EXPECT_EQ(jss::testing::ReadFileOrMissing("run.lock"), "PID 3\n");
}

}  // namespace
}  // namespace jss::tools::files
