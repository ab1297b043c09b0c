#include "tools/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fake_env.h"

namespace jss::tools::files {
namespace {

using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

TEST(PathExistTest, Rules) {
  ScopedTempCwd cwd;
  WriteFile("conf.yaml", "token: x\n");
  std::filesystem::create_directory("dir");
  std::filesystem::create_symlink("missing-target", "dangling");
  struct Case {
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {"conf.yaml", true},
      {"  conf.yaml\t", true},  // white space at both ends is ignored
      {"dir", true},
      {"nothing.yaml", false},
      {"", false},
      {"   ", false},
      {"dangling", false},        // links are followed
      {"conf.yaml/below", true},  // "not a directory" is not "does not exist"
  };
  for (const Case& c : cases) EXPECT_EQ(PathExist(c.path).exists, c.exists) << c.path;
  EXPECT_EQ(PathExist("nothing.yaml").error->text, "stat nothing.yaml: no such file or directory");
}

TEST(ReadWholeFileTest, Errors) {
  ScopedTempCwd cwd;
  std::filesystem::create_directory("dir");
  EXPECT_EQ(ReadWholeFile("nothing").error->text, "open nothing: no such file or directory");
  EXPECT_EQ(ReadWholeFile("dir").error->text, "read dir: is a directory");
  WriteFile("f", std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile("f").data, std::string("a\0b", 3));
}

TEST(MkdirAllTest, CreatesParentsAndNamesTheFailingComponent) {
  ScopedTempCwd cwd;
  EXPECT_FALSE(MkdirAll("./logs/07-03-2025/09-05-02", 0777));
  EXPECT_TRUE(std::filesystem::is_directory("logs/07-03-2025/09-05-02"));
  EXPECT_FALSE(MkdirAll("./logs/07-03-2025/09-05-02", 0777));  // existing is fine
  WriteFile("file", "");
  EXPECT_EQ(MkdirAll("./file/x", 0777)->text, "mkdir ./file: not a directory");
}

// Summaries and metrics are read by other users (the node exporter runs as
// its own), whatever the run's umask.
TEST(WriteFileAtomicallyTest, ReplacesWholeAndReadableByAll) {
  ScopedTempCwd cwd;
  const mode_t old_mask = ::umask(077);
  WriteFile("metrics.prom", "old\n");
  EXPECT_FALSE(WriteFileAtomically(tools::system::Env::Default(), "metrics.prom", "new\n"));
  ::umask(old_mask);
  EXPECT_EQ(jss::testing::ReadFileOrMissing("metrics.prom"), "new\n");
  struct stat st;
  ASSERT_EQ(::stat("metrics.prom", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Nothing of the temporary file is left.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace jss::tools::files
