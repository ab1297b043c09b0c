#include "tools/files/run_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_env.h"

namespace jss::tools::files {
namespace {

TEST(RunLockTest, OneHolderAtATime) {
  jss::testing::ScopedTempCwd cwd;
  {
    auto first = RunLock::Acquire(tools::system::Env::Default(), "run.lock", "PID 1, начат сегодня");
    ASSERT_TRUE(std::holds_alternative<RunLock>(first));
    auto second = RunLock::Acquire(tools::system::Env::Default(), "run.lock", "PID 2");
    ASSERT_TRUE(std::holds_alternative<RunLock::Taken>(second));
    EXPECT_EQ(std::get<RunLock::Taken>(second).holder, "PID 1, начат сегодня");
  }
  auto unusable = RunLock::Acquire(tools::system::Env::Default(), "/nonexistent/run.lock", "x");
  ASSERT_TRUE(std::holds_alternative<system::Error>(unusable));
  EXPECT_EQ(std::get<system::Error>(unusable).text,
            "lock /nonexistent/run.lock: no such file or directory");
  // The holder ended: the next run gets the lock and its own words in it.
  EXPECT_TRUE(std::holds_alternative<RunLock>(RunLock::Acquire(tools::system::Env::Default(), "run.lock", "PID 3")));
  EXPECT_EQ(jss::testing::ReadFileOrMissing("run.lock"), "PID 3\n");
}

// A link planted under the lock's name would make the run write its holder
// text into whatever file the link names.
TEST(RunLockTest, LinkInPlaceOfTheLockIsNotFollowed) {
  jss::testing::ScopedTempCwd cwd;
  jss::testing::WriteFile("staff.csv", "Фамилия;Имя\n");
  std::filesystem::create_symlink("staff.csv", "run.lock");
  auto taken = RunLock::Acquire(tools::system::Env::Default(), "run.lock", "PID 1");
  ASSERT_TRUE(std::holds_alternative<system::Error>(taken));
  EXPECT_EQ(std::get<system::Error>(taken).text,
            "lock run.lock: too many levels of symbolic links");
  EXPECT_EQ(jss::testing::ReadFileOrMissing("staff.csv"), "Фамилия;Имя\n");
}

}  // namespace
}  // namespace jss::tools::files
