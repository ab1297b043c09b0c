// The real binary in a fresh working directory: what a start leaves behind
// and what it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "app/cli/help.h"
#include "fake_env.h"
#include "run_binary.h"

namespace jss::testing {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so dir_ and the logs/ below it are not
// shared between tests. The helpers depend on one another: Run starts the binary in dir_,
// RunFolder finds what it left there, and Notice and Log take the folder name RunFolder returns.
class CliE2eTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess({JSS_BINARY, dir_.path()}, args);
  }

  // The one dated run folder below logs/, as "./logs/<date>/<time>".
  std::string RunFolder() {
    // Expects exactly one run since logs/ was last empty; a test that starts the binary more than
    // once has to remove logs/ in between. When logs/ does not exist, directory_iterator throws
    // and the test fails.
    std::vector<std::string> found;
    for (const auto& date : fs::directory_iterator(dir_.path() + "/logs")) {
      for (const auto& time : fs::directory_iterator(date.path())) {
        found.push_back("./logs/" + date.path().filename().string() + "/" +
                        time.path().filename().string());
      }
    }
    // EXPECT, since ASSERT can't be used in a function that returns a value. The fallback to ""
    // below keeps an empty result from being indexed.
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? "" : found[0];
  }

  // `folder` already begins with "./", so the expected text has it twice:
  // "./logs/01-02-2025/10-11-12" gives "././logs/01-02-2025/10-11-12/output.log".
  std::string Notice(const std::string& folder) {
    return "Логирую работу в файл ./" + folder + "/output.log, ошибки в ./" + folder + "/error.log";
  }

  std::string Log(const std::string& folder, const std::string& name) {
    return ReadFileOrMissing(dir_.path() + "/" + folder + "/" + name);
  }

  ScopedTempCwd dir_;
};

TEST_F(CliE2eTest, NoArgumentsLeavesDatedFolderAndFails) {
  const ProcessResult run = Run({});
  EXPECT_EQ(run.status, 1);
  // Compared exactly, including the two blanks after the comma.
  EXPECT_EQ(run.err,
            "jira-staff-sync: error: expected one of \"process-users\",  \"send-email\"\n");
  const std::string folder = RunFolder();
  EXPECT_TRUE(std::regex_match(folder, std::regex(R"(\./logs/\d\d-\d\d-\d{4}/\d\d-\d\d-\d\d)")))
      << folder;
  EXPECT_EQ(run.out, Notice(folder));  // no line feed after the notice
  // The usage error goes to standard error alone; both log files are created but stay empty.
  EXPECT_EQ(Log(folder, "output.log"), "");
  EXPECT_EQ(Log(folder, "error.log"), "");
}

TEST_F(CliE2eTest, HelpFollowsTheNoticeOnTheSameLine) {
  const ProcessResult run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  // The expected help comes from the program's own ProgramHelp, so this checks where the help is
  // printed, not how it is worded.
  EXPECT_EQ(run.out, Notice(RunFolder()) + app::ProgramHelp("jira-staff-sync", 80));
  EXPECT_EQ(run.err, "");
}

TEST_F(CliE2eTest, SendEmailWritesItsOneErrorRecord) {
  const ProcessResult run = Run({"send-email", "--to", "x@example.com"});
  EXPECT_EQ(run.status, 0);
  const std::string folder = RunFolder();
  const std::string text = "Отправка сообщений на почту ведётся через создание пользователей";
  // The text is expected twice: once directly behind the notice, on its line, and once on a line
  // of its own.
  EXPECT_EQ(run.out, Notice(folder) + text + "\n" + text + "\n");
  const std::regex line(
      "\\[Отправка почты\\]\\[Ошибка\\]\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + text + "\n");
  // regex_match has to cover the whole file, so a second record, or a console line that strayed
  // into the log, fails here too.
  EXPECT_TRUE(std::regex_match(Log(folder, "output.log"), line)) << Log(folder, "output.log");
  EXPECT_TRUE(std::regex_match(Log(folder, "error.log"), line)) << Log(folder, "error.log");
}

TEST_F(CliE2eTest, UnwritableWorkingDirectoryEndsWithFatalReport) {
  // As root, permissions do not bind: run the binary as nobody, from a copy
  // that nobody can reach.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const std::string binary = dir_.path() + "/jira-staff-sync";
  fs::copy_file(JSS_BINARY, binary);
  const std::string cwd = dir_.path() + "/readonly";
  fs::create_directory(cwd);
  // Mode 0555: the child can enter the directory but not create logs/ in it. When the tests don't
  // run as root, RunProcess skips the change of user and the missing write bit is enough.
  fs::permissions(cwd, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const ProcessResult run = RunProcess({binary, cwd, /*as_nobody=*/true}, {"--help"});
  EXPECT_EQ(run.status, 1);
  // The two streams word the failure differently: "mkdir logs" without a time here, "mkdir ./logs"
  // behind a time stamp on standard error.
  EXPECT_EQ(run.out, "mkdir logs: permission denied\n");
  // The real cause, not the missing log file that follows from it.
  EXPECT_TRUE(std::regex_match(
      run.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d mkdir \./logs: permission denied\n)")))
      << run.err;
  EXPECT_FALSE(fs::exists(cwd + "/logs"));
}

TEST_F(CliE2eTest, SettingsFileThatIsNotYamlNeverShowsItsToken) {
  // An unclosed quote would swallow the token line into the host.
  WriteFile(dir_.path() + "/conf.yaml",
            "host: \"https://jira.example.invalid\ntoken: s3cr3t-token\n");
  WriteFile(dir_.path() + "/staff.csv", "Фамилия;Имя\n");
  const ProcessResult run =
      Run({"process-users", "--dry-run", "-c", "conf.yaml", "-f", "staff.csv", "-t", "cli"});
  // Unreadable settings don't end the run: it still exits with 0 and, as checked below, goes on to
  // the staff file.
  EXPECT_EQ(run.status, 0);
  const std::string folder = RunFolder();
  const std::string error = "в файле \"conf.yaml\": yaml: line 3: found unexpected end of stream";
  EXPECT_NE(Log(folder, "error.log").find(error), std::string::npos) << Log(folder, "error.log");
  EXPECT_NE(run.out.find("Парсим файл staff.csv"), std::string::npos) << run.out;
  // Looks for the token's beginning, so a message that quotes a shortened token, such as
  // "s3cr3t-to", is caught as well.
  for (const std::string& text :
       {run.out, run.err, Log(folder, "output.log"), Log(folder, "error.log")}) {
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  }
}

// output.log without its time stamps.
std::string WithoutStamps(const std::string& log) {
  // The "]" before the stamp is captured and put back: "[a][b]2025/03/07 09:07:02 text" becomes
  // "[a][b]text". Runs made at different seconds can then be compared.
  return std::regex_replace(log, std::regex(R"((\])\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"), "$1");
}

TEST_F(CliE2eTest, ConsoleThatGoesAwayDoesNotStopTheRun) {
  WriteFile(dir_.path() + "/staff.csv",
            "Фамилия;Имя;AD_UserID;Email;СтатусРабота;Офис_минус_1_GUID\n"
            "Иванова;Анна;a.ivanova;a@example.com;Работает;D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n");
  const std::vector<std::string> args = {"process-users", "--dry-run", "-f",
                                         "staff.csv",     "-t",        "t"};
  // A run with captured output sets the standard: the runs below must write the same output.log
  // apart from the stamps.
  const ProcessResult reference = Run(args);
  const std::string complete = WithoutStamps(Log(RunFolder(), "output.log"));
  // Stops here if the reference is itself incomplete; otherwise two logs cut off at the same place
  // would compare as equal.
  ASSERT_NE(complete.find("Список сотрудников с ошибками:\n[]\n"), std::string::npos);
  fs::remove_all(dir_.path() + "/logs");

  struct Case {
    const char* name;
    Stdout mode;
  };
  // The modes fail differently. Writing to the closed pipe raises SIGPIPE, which RunProcess has
  // set back to its default of ending the process. With descriptor 1 closed, the next file opened
  // can get number 1, and console text would then be written into it.
  for (const Case& c : {Case{"pipe closed by its reader", Stdout::kClosedPipe},
                        Case{"no standard output at all", Stdout::kClosed}}) {
    SCOPED_TRACE(c.name);
    RunOptions options{JSS_BINARY, dir_.path()};
    options.stdout_mode = c.mode;
    const ProcessResult run = RunProcess(options, args);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    const std::string folder = RunFolder();
    // Complete, and no console line landed in the log file.
    EXPECT_EQ(WithoutStamps(Log(folder, "output.log")), complete);
    EXPECT_EQ(Log(folder, "error.log"), "");
    // Leaves an empty place for the next case, as RunFolder accepts a single folder.
    fs::remove_all(dir_.path() + "/logs");
  }
  EXPECT_EQ(reference.status, 0);
}

TEST_F(CliE2eTest, SendEmailWithoutStandardOutputKeepsItsOneRecord) {
  RunOptions options{JSS_BINARY, dir_.path()};
  options.stdout_mode = Stdout::kClosed;
  // Nothing is captured in this mode, so the log files are the evidence: the console copies of the
  // text must not turn up in them.
  const ProcessResult run = RunProcess(options, {"send-email"});
  EXPECT_EQ(run.status, 0);
  const std::regex line(
      "\\[Отправка почты\\]\\[Ошибка\\]\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "
      "Отправка сообщений на почту ведётся через создание пользователей\n");
  const std::string folder = RunFolder();
  EXPECT_TRUE(std::regex_match(Log(folder, "output.log"), line)) << Log(folder, "output.log");
  EXPECT_TRUE(std::regex_match(Log(folder, "error.log"), line)) << Log(folder, "error.log");
}

}  // namespace
}  // namespace jss::testing
