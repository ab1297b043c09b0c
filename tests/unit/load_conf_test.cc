/*
 * Checks how loadConf merges a YAML settings file into the configuration built from the command
 * line. The fixture supplies a temporary folder, a fake environment and a run log, and the tests
 * write a file, call loadConf and compare the whole configuration, the console and the log files.
 * A file that loads replaces the command line's values except its own path and a requested dry
 * run, while one that cannot be read or parsed leaves them untouched. Secrets named by tokenFile
 * and passwordFile are then read from their own files, with the credentials folder of the service
 * taken into account.
 */
#include "app/cli/load_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

class LoadConfTest : public ::testing::Test {
 protected:
  // The log folder must exist before the first record, since the log does not create the dated
  // folders itself. The values set here differ from the defaults, so a test can tell a kept
  // command line from a replaced one.
  void SetUp() override {
    std::filesystem::create_directories(log_.folder());
    cli_.DataFile = "cli.csv";
    cli_.Token = "cli-token";
    cli_.SendEmail.SmtpPort = 25;
  }

  std::string ErrorLog() { return ReadFileOrMissing(log_.ErrorPath()); }

  // The order of these members matters: the temporary folder is entered first and left last, and
  // env_ must be built before log_, which is constructed from it.
  ScopedTempCwd cwd_;
  FakeEnv env_;
  tools::logger::RunLog log_{env_, "./logs/l"};
  config::GlobalConf cli_;
};

TEST_F(LoadConfTest, NoFileOrMissingFileKeepsCommandLine) {
  const config::GlobalConf before = cli_;
  loadConf(cli_, log_);
  cli_.ConfigFile = "absent.yaml";
  loadConf(cli_, log_);
  // The path is put back to its initial empty value, so the comparison shows that nothing else
  // changed in either call.
  cli_.ConfigFile = "";
  EXPECT_EQ(cli_, before);
  EXPECT_EQ(env_.out, "");
  EXPECT_EQ(ReadFileOrMissing(log_.OutputPath()), "<missing>");
}

TEST_F(LoadConfTest, FileReplacesEverythingButItsOwnPath) {
  WriteFile("c.yaml",
            "configFile: other.yaml\ntoken: file-token\nsendEmail:\n  sendEmailToNew: true\n");
  cli_.ConfigFile = "c.yaml";
  loadConf(cli_, log_);
  // Built from defaults, not from cli_, so the test fails if cli.csv or port 25 survives the load.
  // The configFile key inside the file must not take effect either.
  config::GlobalConf expected;
  expected.ConfigFile = "c.yaml";
  expected.Token = "file-token";
  expected.SendEmail.SendEmailToNew = true;
  EXPECT_EQ(cli_, expected);
  EXPECT_EQ(env_.out, "Глобальные настройки из файла c.yaml загружены\n");
}

TEST_F(LoadConfTest, TrailingBlankIsFoundButCannotBeRead) {
  WriteFile("c.yaml", "token: file-token\n");
  // Unlike absent.yaml, which is passed over silently, this name gets as far as being opened, and
  // the failure is recorded.
  cli_.ConfigFile = "c.yaml ";
  const config::GlobalConf before = cli_;
  loadConf(cli_, log_);
  EXPECT_EQ(cli_, before);
  EXPECT_EQ(ErrorLog(),
            "[Загрузка настроек][Ошибка]2025/03/07 09:05:02 open c.yaml : no such file or "
            "directory\n");
  // The text appears twice because an error record is printed once for the output log and once for
  // the error log when the console is not the journal.
  EXPECT_EQ(env_.out,
            "open c.yaml : no such file or directory\nopen c.yaml : no such file or directory\n");
}

TEST_F(LoadConfTest, BrokenFileIsLoggedAndCommandLineStays) {
  WriteFile("c.yaml", "sendEmail:\n  smtpPort: abc\n");
  cli_.ConfigFile = "c.yaml";
  const config::GlobalConf before = cli_;
  loadConf(cli_, log_);
  // A single bad field rejects the whole file; no part of it is applied.
  EXPECT_EQ(cli_, before);
  EXPECT_EQ(ErrorLog(),
            "[Загрузка настроек][Ошибка]2025/03/07 09:05:02 в файле \"c.yaml\": yaml: unmarshal "
            "errors:\n  line 2: cannot unmarshal !!str `abc` into int64\n");
}

// A dry run asked for on the command line is never switched off by the
// settings file; everything else of the command line is replaced.
TEST_F(LoadConfTest, DryRunOfTheCommandLineHolds) {
  const struct {
    bool command_line;
    std::string file;
    bool dry;
  } cases[] = {
      {true, "dryRun: false\n", true},
      {true, "", true},
      {false, "dryRun: true\n", true},
      {false, "dryRun: false\n", false},
  };
  for (const auto& c : cases) {
    // The token line keeps the file from being empty in the case where it says nothing about
    // dryRun.
    WriteFile("c.yaml", c.file + "token: t\n");
    config::GlobalConf cli;
    cli.ConfigFile = "c.yaml";
    cli.DryRun = c.command_line;
    cli.DataFile = "cli.csv";
    loadConf(cli, log_);
    EXPECT_EQ(cli.DryRun, c.dry) << c.command_line << " " << c.file;
    // An empty DataFile proves that the file was really loaded, so a dry run that stays on is not
    // merely the result of a failed load.
    EXPECT_EQ(cli.DataFile, "");
  }
}

TEST_F(LoadConfTest, SecretsFromFiles) {
  struct Case {
    std::string name;
    std::string yaml;
    std::string token;
    std::string password;
    std::string errors;
    // No value leaves the variable unset, while an empty string sets it to nothing; the last case
    // needs that difference.
    std::optional<std::string> credentials = std::nullopt;  // CREDENTIALS_DIRECTORY
  };
  WriteFile("token", "tok-from-file\n");
  std::filesystem::create_directories("creds");
  // There is no jira-token in the working folder, so reading this text proves that the credentials
  // folder was used. The password in the same case has an absolute path and is read from there
  // instead.
  WriteFile("creds/jira-token", "tok-from-systemd\n");
  // Only the final line feed is dropped: the file ends in two, and the expected password still
  // ends in one. The line feed inside is kept as well.
  WriteFile("password", "pass\nword\n\n");
  const std::string error_record = "[Загрузка настроек][Ошибка]2025/03/07 09:05:02 ";
  const Case cases[] = {
      {"both read, one trailing line feed removed",
       "tokenFile: token\nsendEmail:\n  passwordFile: password\n", "tok-from-file", "pass\nword\n",
       ""},
      {"a secret given in the file wins", "token: inline\ntokenFile: token\n", "inline", "", ""},
      {"an unreadable file is an error record, and the run goes on",
       "tokenFile: missing\nsendEmail:\n  passwordFile: password\n", "", "pass\nword\n",
       error_record + "open missing: no such file or directory\n"},
      {"a relative name is a credential of the service under systemd",
       "tokenFile: jira-token\nsendEmail:\n  passwordFile: " + cwd_.path() + "/password\n",
       "tok-from-systemd", "pass\nword\n", "", cwd_.path() + "/creds"},
      {"set but empty, as no folder: the name as it stands", "tokenFile: token\n",
       "tok-from-file", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are appended, so the log of the previous case has to go before the exact comparison
    // below.
    std::filesystem::remove(log_.ErrorPath());
    WriteFile("c.yaml", c.yaml);
    config::GlobalConf cli;
    cli.ConfigFile = "c.yaml";
    // The environment is shared by the cases, and a credentials folder left from the previous one
    // would change where relative names are looked up.
    env_.vars.clear();
    if (c.credentials) env_.vars["CREDENTIALS_DIRECTORY"] = *c.credentials;
    loadConf(cli, log_);
    EXPECT_EQ(cli.Token, c.token);
    EXPECT_EQ(cli.SendEmail.Password, c.password);
    EXPECT_EQ(ReadFileOrMissing(log_.ErrorPath()), c.errors.empty() ? "<missing>" : c.errors);
  }
}

}  // namespace
}  // namespace jss::app
