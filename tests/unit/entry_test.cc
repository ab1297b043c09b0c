/*
 * Runs the program's entry point in-process against a fake environment and checks the exit status,
 * the captured streams and the log files left on disk. RunWith builds an argv, passes RunMain a
 * fixed log folder and a services factory that throws, and returns the status with the captured
 * text. The InitLogFilesTest cases check folder and file modes, reuse of an existing folder and a
 * folder that cannot be made. The log folder is a relative path, so each run first enters a
 * ScopedTempCwd.
 */
#include "app/cli/entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/cli/help.h"
#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// Matches FakeEnv's default clock, 2025-03-07 09:05:02, written day first. The clock does not
// produce it here: RunWith passes it in.
constexpr const char* kFolder = "./logs/07-03-2025/09-05-02";
// The doubled ././ is expected, as kFolder already starts with ./. There is no newline at the end,
// so on a plain stream the next output follows directly.
constexpr const char* kNotice =
    "Логирую работу в файл ././logs/07-03-2025/09-05-02/output.log, ошибки в "
    "././logs/07-03-2025/09-05-02/error.log";

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Takes args by value because it adds the program name and then points into the strings. The text
// returned is all that env has captured so far, so a second run on the same env would include the
// first run's output.
RunResult RunWith(FakeEnv& env, std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/bin/jira-staff-sync");
  // These pointers stay valid only while args is left unchanged. No null pointer closes the array;
  // argc alone bounds it.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int status = RunMain(static_cast<int>(argv.size()), argv.data(), env, kFolder,
                             [](const config::GlobalConf&, tools::logger::Logger&,
                                RunShared&) -> std::unique_ptr<StaffServices> {
                               throw std::logic_error("no staff run in these tests");
                             });
  return {status, env.out, env.err};
}

TEST(RunMainTest, StatusAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // after the start-up notice
    std::string err;
  };
  // Expected twice on standard output when send-email runs, though each log file gets a single
  // record of it.
  const std::string send_email_text =
      "Отправка сообщений на почту ведётся через создание пользователей\n";
  // In the two-line message the second line is indented by 24 spaces, the length of
  // "jira-staff-sync: error: ", so that it lines up with the text above it.
  const Case cases[] = {
      {{}, 1, "", "jira-staff-sync: error: expected one of \"process-users\",  \"send-email\"\n"},
      {{"--help"}, 0, ProgramHelp("jira-staff-sync", 80), ""},
      {{"send-email", "-h"}, 0, CommandHelp("jira-staff-sync", config::Sections()[1], 80), ""},
      {{"p"},
       1,
       "",
       "jira-staff-sync: error: unexpected argument p, did you mean \"process-users\"?\n"},
      {{"bad\nword"},
       1,
       "",
       "jira-staff-sync: error: unexpected argument bad\n"
       "                        word\n"},
      {{"send-email", "--from=x@y", "--smtp-port=26"}, 0, send_email_text + send_email_text, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    // A new folder and environment for each row keep one row's files and captured text out of the
    // next row's checks.
    ScopedTempCwd cwd;
    FakeEnv env;
    const RunResult run = RunWith(env, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, kNotice + c.out);
    EXPECT_EQ(run.err, c.err);
    // Every start leaves the dated folder with both files behind.
    EXPECT_TRUE(std::filesystem::exists(std::string(kFolder) + "/output.log"));
    EXPECT_TRUE(std::filesystem::exists(std::string(kFolder) + "/error.log"));
  }
}

// On the journal's stream the errors of standard error carry the error
// priority, so that journalctl -p err shows them.
TEST(RunMainTest, StandardErrorOnTheJournal) {
  ScopedTempCwd cwd;
  FakeEnv env;
  env.journal = true;
  const RunResult run = RunWith(env, {"bad\nword"});
  EXPECT_EQ(run.status, 1);
  // The priority is repeated on each line of the message, because the journal takes every line as
  // a record of its own.
  EXPECT_EQ(run.err,
            "<3>jira-staff-sync: error: unexpected argument bad\n"
            "<3>                        word\n");
  // Here the notice has priority 6 (informational) and ends with a newline, unlike on a plain
  // stream.
  EXPECT_EQ(run.out, std::string("<6>") + kNotice + "\n");
}

TEST(RunMainTest, SendEmailWritesOneErrorRecordToEachFile) {
  ScopedTempCwd cwd;
  FakeEnv env;
  ASSERT_EQ(RunWith(env, {"send-email"}).status, 0);
  const std::string line =
      "[Отправка почты][Ошибка]2025/03/07 09:05:02 Отправка сообщений на почту ведётся через "
      "создание пользователей\n";
  EXPECT_EQ(ReadFileOrMissing(std::string(kFolder) + "/output.log"), line);
  EXPECT_EQ(ReadFileOrMissing(std::string(kFolder) + "/error.log"), line);
}

TEST(RunMainTest, BrokenSettingsFileIsReportedForSendEmailToo) {
  ScopedTempCwd cwd;
  FakeEnv env;
  WriteFile("c.yaml", "dryRun: [\n");
  // The unclosed bracket makes the YAML invalid, yet the status is 0: the load error is recorded
  // and send-email still goes on to write its own record.
  ASSERT_EQ(RunWith(env, {"-c", "c.yaml", "send-email"}).status, 0);
  const std::string errors = ReadFileOrMissing(std::string(kFolder) + "/error.log");
  // Compared only up to "line ", which leaves the line number and the parser's wording open.
  EXPECT_TRUE(
      errors.starts_with("[Загрузка настроек][Ошибка]2025/03/07 09:05:02 в файле "
                         "\"c.yaml\": yaml: line "))
      << errors;
  EXPECT_NE(errors.find("[Отправка почты][Ошибка]"), std::string::npos);
}

TEST(InitLogFilesTest, CreatesFilesWithMode0666AndKeepsExistingContent) {
  ScopedTempCwd cwd;
  FakeEnv env;
  tools::logger::RunLog log(env, kFolder);
  // The mask belongs to the whole process and would take bits off the modes checked below; with
  // 022, 0666 would become 0644. It is restored before the first ASSERT can leave the test.
  const mode_t old_mask = ::umask(0);
  initLogFiles(log);
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(log.OutputPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  ASSERT_EQ(::stat(kFolder, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(env.out, kNotice);

  // A second run started within the same second shares the folder: the
  // first run's records must survive its start.
  log.LogOutput("first run", "[A]", true);
  const std::string output = ReadFileOrMissing(log.OutputPath());
  const std::string errors = ReadFileOrMissing(log.ErrorPath());
  initLogFiles(log);
  EXPECT_EQ(ReadFileOrMissing(log.OutputPath()), output);
  EXPECT_EQ(ReadFileOrMissing(log.ErrorPath()), errors);
}

TEST(InitLogFilesTest, UncreatableFolderEndsWithFatalReport) {
  ScopedTempCwd cwd;
  // A regular file in the place of the first folder makes mkdir fail. Even --help then ends with
  // status 1 and prints no help.
  WriteFile("logs", "a file where the folder should be");
  FakeEnv env;
  const RunResult run = RunWith(env, {"--help"});
  EXPECT_EQ(run.status, 1);
  // The record that reports the folder first says why "logs" is unusable.
  EXPECT_EQ(run.out, "mkdir logs: not a directory\n");
  // The report names the real cause, not the missing file that follows.
  EXPECT_EQ(run.err, "2025/03/07 09:05:02 mkdir ./logs: not a directory\n");
}

}  // namespace
}  // namespace jss::app
