// The figures of a run agree wherever they are shown: the console totals,
// the summary file, the report e-mail and the metrics; and the plan of a
// dry run counts what the real run then does. The run's own errors are
// never counted as employees.
#include "app/report/outcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/report/admin_report.h"
#include "app/report/metrics.h"
#include "app/report/summary.h"
#include "app/run/process_users.h"
#include "fake_directory.h"
#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::FakeJira;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

constexpr const char* kIt = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794";

// Today is 2025-03-07 on the fake clock. Two newcomers to create, two
// dismissals to switch off (one of them with two accounts), a name to
// change, two people with an error the plan foresees (a login Jira gives to
// somebody else, an unknown department), a person in step, and missed
// mornings beyond the longest window: an error of the run.
struct Morning {
  Morning() {
    std::filesystem::create_directories(log.folder());
    WriteFile("staff.csv",
              std::string("Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;"
                          "Офис_минус_1_GUID\n") +
                  "Новый;Один;new1;new1@x;Работает;2025-03-07;;" + kIt + "\n" +
                  "Новый;Два;new2;new2@x;Работает;2025-03-06;;" + kIt + "\n" +
                  "Занят;Логин;taken;taken@x;Работает;2025-03-07;;" + kIt + "\n" +
                  "Орлов;Орёл;orlov;o@x;Работает;2025-03-07;;unknown\n" +
                  "В;Порядке;keep;keep@x;Работает;2025-03-07;;" + kIt + "\n" +
                  "Ушедший;Лев;gone;gone@x;Не работает;2019-01-01;2025-03-06;" + kIt + "\n" +
                  "Дважды;Ушедший;twice;twice@x;Не работает;2019-01-01;2025-03-06;" + kIt +
                  "\n" + "Новая;Фамилия;wed;wed@x;Работает;2025-03-07;;" + kIt + "\n");
    jira.AddAccount({"taken", "other@x", "Другой", true, {}});
    jira.AddAccount({"keep", "keep@x", "В Порядке", true, {"it-members", "confluence-users"}});
    jira.AddAccount({"gone", "gone@x", "Ушедший Лев", true, {"it-members"}});
    // Two accounts of one person under other logins: one person switched off.
    jira.AddAccount({"twice.a", "twice@x", "Дважды Ушедший", true, {}});
    jira.AddAccount({"twice.b", "Twice@x", "Дважды Ушедший", true, {}});
    jira.AddAccount({"wed", "wed@x", "Старая Фамилия", true, {"it-members", "confluence-users"}});
    g.DataFile = "staff.csv";
    g.Token = "t";
    g.Reconcile = true;
    g.ProcessUsers.DefaultGroups = "confluence-users";
    g.UpdateNames = true;
  }

  RunReport Run(bool dry) {
    g.DryRun = dry;
    env.out.clear();
    RunState state;
    state.watermark = tools::csv::Date{2024, 12, 1};
    const RunMemory memory{state, dry ? "" : "state"};
    return processUsers(g, log, jira.Factory(), stop, &memory);
  }

  // The figure a console record ends with.
  int64_t Console(const std::string& title) const {
    std::smatch m;
    const std::regex line("(^|\n)" + title + " - (\\d+)\n");
    if (!std::regex_search(env.out, m, line)) return -1;
    return std::stoll(m[2]);
  }

  ScopedTempCwd cwd;
  FakeEnv env;
  tools::logger::RunLog log{env, "./logs/l"};
  config::GlobalConf g;
  FakeJira jira;
  tools::system::StopToken stop;
};

// The metric's value, by its name after "jira_staff_sync_".
int64_t Metric(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\njira_staff_sync_" + name + " (-?\\d+)\n"))) {
    return -1;
  }
  return std::stoll(m[1]);
}

TEST(OutcomeTest, FiguresAgreeEverywhere) {
  Morning morning;
  const RunReport plan = morning.Run(/*dry=*/true);
  const std::string plan_console = morning.env.out;
  const RunReport run = morning.Run(/*dry=*/false);
  const PlanTotals planned = CountPlan(plan.plan);
  const nlohmann::json summary = nlohmann::json::parse(SummaryJson(run, morning.g));
  const std::string subject =
      ComposeAdminReport(&run, "", "/logs", morning.env.now).subject;
  const std::string metrics = MetricsText(&run, morning.env.now, morning.env.now, 2);

  struct Figure {
    std::string name;
    int64_t planned;  // what the plan says, from its totals
    int64_t console;  // the real run's console record; -1 where it has none
    int64_t summary;
    std::string subject;  // the piece of the report's subject
    int64_t metric;
    int64_t want;
  };
  const Figure figures[] = {
      {"created", static_cast<int64_t>(planned.create), -1, summary["counts"]["created"],
       "создано 2", Metric(metrics, "last_run_created"), 2},
      {"switched off", static_cast<int64_t>(planned.switch_off),
       morning.Console("Количество отключенных сотрудников"), summary["counts"]["deactivated"],
       "отключено 2", Metric(metrics, "last_run_deactivated"), 2},
      {"renamed", static_cast<int64_t>(planned.rename), -1, summary["counts"]["renamed"], "",
       Metric(metrics, "last_run_renamed"), 1},
      {"employees with errors", static_cast<int64_t>(planned.errors),
       morning.Console("Количество сотрудников c ошибками"), summary["counts"]["errors"],
       "сотрудников с ошибками 2", Metric(metrics, "last_run_employees_with_errors"), 2},
      {"errors of the run", static_cast<int64_t>(plan.run_errors.size()),
       morning.Console("Ошибок самого запуска \\(не сотрудников\\)"),
       summary["counts"]["runErrors"], "ошибок запуска 1", Metric(metrics, "last_run_run_errors"),
       1},
  };
  for (const Figure& f : figures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.planned, f.want);
    if (f.console != -1 || f.name == "switched off") {
      EXPECT_EQ(f.console, f.want);
    }
    EXPECT_EQ(f.summary, f.want);
    EXPECT_NE(subject.find(f.subject), std::string::npos) << subject;
    EXPECT_EQ(f.metric, f.want);
  }
  // The plan's own console counts the same errors as the run's.
  EXPECT_NE(plan_console.find("\nКоличество сотрудников c ошибками - 2\n"), std::string::npos);
  EXPECT_NE(plan_console.find("\nОшибок самого запуска (не сотрудников) - 1\n"),
            std::string::npos);
  EXPECT_EQ(ErrorCount(plan), ErrorCount(run));
  EXPECT_EQ(HasErrors(plan), HasErrors(run));
}

}  // namespace
}  // namespace jss::app
