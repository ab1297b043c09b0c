// What a run leaves for monitoring: its exit status and its summary file.
#include "app/report/summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/cli/entry.h"
#include "fake_directory.h"
#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::FakeJira;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// Runs against a directory that refuses the department group of every
// newcomer.
int RunWithSettings(FakeEnv& env, const std::string& settings) {
  // The run reads its settings from this file, so a test that names c.yaml refers to this very
  // text.
  WriteFile("c.yaml", settings);
  const char* argv[] = {"jira-staff-sync", "process-users", "-c", "c.yaml"};
  FakeJira jira;
  jira.fail = [](const std::string& call) -> std::optional<std::string> {
    // The blank before the name makes the whole last word match, not just its ending. Other calls,
    // such as creating the account, go through.
    if (call.ends_with(" it-members")) return "нет группы";
    return std::nullopt;
  };
  // The 4 is the number of elements in argv and has to change with it. The callback hands the run
  // the fake Jira, which lives in this frame until RunMain returns.
  return RunMain(4, argv, env, "./logs/run",
                 [&](const config::GlobalConf&, tools::logger::Logger& log, RunShared&) {
                   return jira.Factory()(log);
                 });
}

class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake clock stands at 2025-03-07. Ivanov is hired that day and Kuznetsov was dismissed
    // the day before, so a run has one newcomer and one dismissal to handle.
    WriteFile("staff.csv",
              "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;"
              "Офис_минус_1_GUID\n"
              "Иванов;Иван;ivanov;ivanov@x;Работает;2025-03-07;;"
              "D18B78BF-2CFB-40C8-BD6A-3BE47A765794\n"
              "Кузнецов;Кузьма;kuznetsov;k@x;Не работает;2019-01-01;2025-03-06;unknown\n");
  }
  ScopedTempCwd cwd_;
  FakeEnv env_;
  // Ends in a line break because the tests append further top-level keys as plain text.
  const std::string base_ =
      "dataFile: staff.csv\ntoken: t\nprocessUsers:\n  defaultGroups: confluence-users\n";
};

TEST_F(SummaryTest, ExitStatusOfARunWithErrors) {
  struct Case {
    std::string name;
    std::string settings;
    std::string staff_row;  // added to the staff file
    int status;
    bool only_the_row = false;  // the row alone, without the failing newcomer
  };
  // At work in a department missing from the table: on the error list
  // before any request, so that even a dry run has errors.
  const std::string unknown_department =
      "Орлов;Орёл;orlov;o@x;Работает;2025-03-07;;00000000-0000-0000-0000-000000000000\n";
  // The first two cases have the same failing newcomer, so only errorExitCode makes the
  // difference. In the last one he is left out: otherwise his refused group alone would explain
  // the status 2.
  const Case cases[] = {
      {"the default keeps 0", base_, "", 0},
      {"the status asked for", base_ + "errorExitCode: 2\n", "", 2},
      {"a dry run with errors keeps 0", base_ + "errorExitCode: 2\ndryRun: true\n",
       unknown_department, 0},
      {"an error of the staff file alone, no step failed", base_ + "errorExitCode: 2\n",
       unknown_department, 2, true},
  };
  // Read once before the loop, since every case writes over staff.csv. The header is cut just
  // after its line break, so a row can follow directly.
  const std::string staff = ReadFileOrMissing("staff.csv");
  const std::string header = staff.substr(0, staff.find('\n') + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("staff.csv", (c.only_the_row ? header : staff) + c.staff_row);
    EXPECT_EQ(RunWithSettings(env_, c.settings), c.status);
  }
}

TEST_F(SummaryTest, SummaryFileHoldsTheRun) {
  ASSERT_EQ(RunWithSettings(env_, base_ + "summaryFile: out/summary.json\n"), 0);
  // A folder that does not exist: the failure is an error record.
  EXPECT_NE(ReadFileOrMissing("./logs/run/error.log")
                .find("не удалось записать сводку запуска в файл out/summary.json\nОшибка: open "
                      "out/summary.json.tmp: no such file or directory"),
            std::string::npos);

  std::filesystem::create_directory("out");
  ASSERT_EQ(RunWithSettings(env_, base_ + "summaryFile: out/summary.json\n"), 0);
  EXPECT_FALSE(std::filesystem::exists("out/summary.json.tmp"));
  const auto summary = nlohmann::json::parse(ReadFileOrMissing("out/summary.json"));
  EXPECT_TRUE(std::regex_match(summary["version"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_EQ(summary["start"], "2025-03-07T09:05:02+03:00");
  EXPECT_EQ(summary["end"], "2025-03-07T09:05:02+03:00");
  EXPECT_EQ(summary["dryRun"], false);
  EXPECT_EQ(
      summary["modes"],
      nlohmann::json({{"createAll", false}, {"disableAll", false}, {"sendEmailToNew", false}}));
  EXPECT_EQ(
      summary["counts"],
      nlohmann::json({{"newcomers", 1},
                      {"dismissed", 1},
                      {"created", 1},
                      {"deactivated", 1},
                      {"renamed", 0},
                      {"errors", 1},
                      {"runErrors", 0},
                      {"lettersSent", 0},
                      {"lettersOwed", 0},
                      {"openProblems", 0}}));
  const nlohmann::json ivanov = {{"login", "ivanov"},
                                 {"email", "ivanov@x"},
                                 {"fullName", "Иванов Иван"},
                                 {"department", "it-members"}};
  EXPECT_EQ(summary["lists"]["goWorkToday"], nlohmann::json::array({ivanov}));
  EXPECT_EQ(summary["lists"]["working"], nlohmann::json::array({ivanov}));
  EXPECT_EQ(summary["lists"]["errors"], nlohmann::json::array({ivanov}));
  EXPECT_EQ(summary["lists"]["notWorking"][0]["department"], "unknown");
  EXPECT_EQ(summary["failures"], nlohmann::json::array({{{"login", "ivanov"},
                                                         {"step", "group"},
                                                         {"group", "it-members"},
                                                         {"error", "нет группы"}}}));
}

// The summary never takes the place of what the run reads or writes
// otherwise, nor writes through a name planted beside it.
TEST_F(SummaryTest, SummaryFileNeverReplacesTheRunsOwnFiles) {
  // The metrics file is kept off the same files, with its own record.
  for (const auto& [key, what] : {std::pair<std::string, std::string>{"summaryFile", "сводку запуска"},
                                  {"metricsFile", "метрики"}}) {
  // Both settings go through the same cases; "what" is the part of the error record that differs
  // between them.
  SCOPED_TRACE(key);
  const std::string settings = base_ + key + ": ";
  struct Case {
    std::string name;
    std::string target;
    std::string cause;  // empty: written
  };
  // Files are recognised whatever the spelling: "./staff.csv" is refused as staff.csv, and
  // "logs/run/output.log" falls within the folder passed as "./logs/run".
  const Case cases[] = {
      {"the settings file", "c.yaml", "not written there: it is c.yaml, which the run reads"},
      {"the staff file", "./staff.csv", "not written there: it is staff.csv, which the run reads"},
      {"the run's log folder", "logs/run/output.log",
       "not written there: it is in the run's log folder"},
      {"a link is replaced, not followed", "link.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case turns link.json into a regular file, and create_symlink throws if the name is
    // taken, so both links are made anew each time.
    std::filesystem::remove("link.json");
    std::filesystem::create_symlink("staff.csv", "link.json");
    // A link planted where a fixed temporary name would be.
    std::filesystem::remove("link.json.tmp");
    std::filesystem::create_symlink("staff.csv", "link.json.tmp");
    // Both links lead to staff.csv, so a write that followed either of them would show up as a
    // change to this content.
    const std::string staff = ReadFileOrMissing("staff.csv");
    const std::string yaml = settings + c.target + "\n";
    ASSERT_EQ(RunWithSettings(env_, yaml), 0);
    EXPECT_EQ(ReadFileOrMissing("staff.csv"), staff);
    EXPECT_EQ(ReadFileOrMissing("c.yaml"), yaml);
    const std::string errors = ReadFileOrMissing("./logs/run/error.log");
    // The record has two lines: what could not be written and where, with the target as spelled in
    // the settings, then the cause.
    const std::string record =
        "не удалось записать " + what + " в файл " + c.target + "\nОшибка: " + c.cause + "\n";
    if (c.cause.empty()) {
      EXPECT_FALSE(std::filesystem::is_symlink("link.json"));
      // Each kind of file is known by a piece of its own text: a key of the summary or the common
      // prefix of the metric names.
      EXPECT_NE(ReadFileOrMissing("link.json")
                    .find(key == "summaryFile" ? "\"counts\"" : "jira_staff_sync_"),
                std::string::npos);
    } else {
      EXPECT_NE(errors.find(record), std::string::npos) << errors;
    }
    // Every run logs to the same folder, so it is removed to start the next case without earlier
    // records.
    std::filesystem::remove_all("logs");
  }
  }
}

}  // namespace
}  // namespace jss::app
