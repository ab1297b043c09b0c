/*
 * Runs processUsers on a small staff table in a temporary folder and compares the Jira calls, the
 * console and log text, and the saved state with what is expected. The fixture writes the table
 * and the base settings; a test then adjusts settings, chooses which fake calls fail or request a
 * stop, and starts the run. FakeJira keeps the calls in order, failed ones included, while FakeEnv
 * collects the console text. Tests that loop over several runs use a new FakeJira for each and,
 * where they check console text, clear it first, because the fixture is shared between rounds.
 */
#include "app/run/process_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "fake_directory.h"
#include "fake_env.h"

namespace jss::app {
namespace {

using jss::testing::FakeEnv;
using jss::testing::FakeJira;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// These two department ids lead to the groups it-members and hr-members, as the expected group
// calls show. A newcomer's logged record carries the group name, while a dismissed person's record
// keeps the raw id.
constexpr const char* kIt = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794";
constexpr const char* kHr = "909EC8C0-D456-444D-A108-DC797AD08633";

// Today is 2025-03-07 on the fake clock.
const std::string kStaff =
    std::string(
        "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n") +
    "Иванов;Иван;ivanov;ivanov@x;Работает;2025-03-07;;" + kIt + "\n" +
    "Петров;Пётр;petrov;petrov@x;Работает;2025-03-07;;" + kHr + "\n" +
    "Сидоров;Сидор;sidorov;sidorov@x;Работает;2020-01-01;;" + kIt + "\n" +
    "Кузнецов;Кузьма;kuznetsov;k@x;Не работает;2019-01-01;2025-03-06;" + kHr + "\n" +
    "Попов;Поп;popov;p@x;Не работает;2019-01-01;2025-03-06;" + kIt + "\n" +
    "Смирнов;Смирн;smirnov;s@x;Не работает;2019-01-01;2024-12-31;" + kIt + "\n" +
    "Орлов;Орёл;orlov;o@x;Работает;2025-03-07;;unknown\n";

// Each test gets a fresh fixture, so settings changed on g_ end with the test, though they carry
// over between loop rounds inside it.
class ProcessUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(log_.folder());
    // The seven rows differ in how the run sorts them: Ivanov and Petrov start today, Sidorov
    // started years ago, Kuznetsov and Popov left yesterday, Smirnov left last year, and Orlov
    // starts today in a department with no known group. Yesterday's leavers are the ones the run
    // reports as dismissed today, so moving the clock or these dates changes the expected calls
    // and counts.
    WriteFile("staff.csv", kStaff);
    g_.DataFile = "staff.csv";
    g_.Token = "token";
    g_.ProcessUsers.DefaultGroups = "confluence-users";
  }

  // The console lines, one per element.
  std::vector<std::string> ConsoleLines() {
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text closed by a newline counts as a line: "a\nb" gives the one element "a", and the
    // unfinished "b" is dropped.
    for (size_t end; (end = env_.out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(env_.out.substr(start, end - start));
    }
    return lines;
  }

  // The match is on the whole line, not a part of it. Bare texts work here because these console
  // lines carry no prefix or time, unlike the records in the log file.
  bool Logged(const std::string& line) {
    for (const std::string& l : ConsoleLines()) {
      if (l == line) return true;
    }
    return false;
  }

  // cwd_ has to stay first: members are built in this order and destroyed in reverse, so the
  // temporary folder is in place before log_ gets its relative path and until the other members
  // are gone. env_ precedes log_ because log_ is built from it.
  ScopedTempCwd cwd_;
  FakeEnv env_;
  tools::logger::RunLog log_{env_, "./logs/l"};
  config::GlobalConf g_;
  FakeJira jira_;
};

// The whole log file is compared, so the order of the records is fixed as well as their words. The
// incomplete-settings record comes first and does not end the run: the table is still read and the
// closing summary written.
TEST_F(ProcessUsersTest, DryRunCallsNothingAndLogsTheSummary) {
  g_.DryRun = true;
  g_.Token = "";
  processUsers(g_, log_, jira_.Factory());
  EXPECT_TRUE(jira_.calls().empty());
  const std::string t = "2025/03/07 09:05:02 ";
  // The error total is not the length of the error list. Without reconciliation it matches the
  // dismissed people of the run less those disabled, here 2 - 0 = 2, although the list holds only
  // Orlov. The list to disable has three people because Smirnov, who left earlier, is on it even
  // when the run handles just the two recent leavers.
  EXPECT_EQ(ReadFileOrMissing(log_.OutputPath()),
            "[USERS][Ошибка]" + t +
                "Для создания пользователей, должны быть заполнены параметры --default-groups, "
                "--data-file, --token, либо существовать файл настроек\n"
                "[USERS][Инфо]" +
                t +
                "Пробный запуск: в Jira ничего не меняется, письма не отправляются\n"
                "[USERS][Инфо]" +
                t +
                "Парсим файл staff.csv и создаём пользователей с дополнительной общей группой "
                "confluence-users\n"
                "[CSV_parser][Инфо]" +
                t +
                "Чтение файла staff.csv\n"
                "[CSV_parser][Инфо]" +
                t +
                "Файл staff.csv прочитан\n"
                "[USERS][Инфо]" +
                t +
                "Обрабатываем сотрудников, выходящих на работу сегодня\n"
                "[USERS][Инфо]" +
                t +
                "Все сотрудники (2), выходящие на работу сегодня - обработаны\n"
                "[USERS][Инфо]" +
                t +
                "Обрабатываем сотрудников, уволенных сегодня\n"
                "[USERS][Инфо]" +
                t +
                "Все уволенные сотрудники (2) - обработаны\n"
                "[USERS][Инфо]" +
                t +
                "Количество отключенных сотрудников - 0\n"
                "[USERS][Инфо]" +
                t +
                "Количество сотрудников c ошибками - 2\n"
                "[USERS][Инфо]" +
                t +
                "Список сотрудников, выходящих на работу сегодня:\n"
                "[{it-members Иванов Иван Иван ivanov ivanov@x true} "
                "{hr-members Петров Пётр Пётр petrov petrov@x true}]\n"
                "[USERS][Инфо]" +
                t +
                "Список сотрудников, уволенных сегодня:\n"
                "[{" +
                kHr +
                " Кузнецов Кузьма Кузьма kuznetsov k@x false} "
                "{" +
                kIt +
                " Попов Поп Поп popov p@x false}]\n"
                "[USERS][Инфо]" +
                t +
                "Список сотрудников, которых нужно отключить:\n"
                "[{" +
                kHr +
                " Кузнецов Кузьма Кузьма kuznetsov k@x false} "
                "{" +
                kIt +
                " Попов Поп Поп popov p@x false} "
                "{" +
                kIt +
                " Смирнов Смирн Смирн smirnov s@x false}]\n"
                "[USERS][Инфо]" +
                t +
                "Список сотрудников с ошибками:\n"
                "[{unknown Орлов Орёл Орёл orlov o@x false}]\n");
}

// The logins of a logged list: the fifth word of each record (the full
// name holds a blank).
std::string ErrorLogins(const std::string& list) {
  std::string logins;
  for (size_t open = 0; (open = list.find('{', open)) != std::string::npos; ++open) {
    const std::string record = list.substr(open + 1, list.find('}', open) - open - 1);
    size_t start = 0;
    // Steps over four blanks to reach the login: in "unknown Орлов Орёл Орёл orlov o@x false" that
    // passes the department, the surname, the given name and its repeat. In a record with too few
    // blanks find gives npos, and npos + 1 is 0, so the search starts over at the front.
    for (int word = 0; word < 4; ++word) start = record.find(' ', start) + 1;
    logins += record.substr(start, record.find(' ', start) - start) + " ";
  }
  return logins;
}

// One row of the Walks table: how to change the base settings, which calls fail, and what must
// come out. The errors text needs a blank after each login, as ErrorLogins writes it, so two names
// read "ivanov petrov ".
struct RunCase {
  std::string name;
  std::function<void(config::GlobalConf&)> configure;
  std::set<std::string> failing;
  // The complete list in order, failed calls included, so an extra, missing or swapped call fails
  // the case.
  std::vector<std::string> calls;
  std::string errors;              // logins appended to the error list, in order
  std::vector<std::string> lines;  // console lines that must appear
};

// A newcomer's steps go creation, letter, department group, default groups. A failed creation
// suppresses the letter but not the group calls. Each failed step adds the person to the error
// list again, so three failures for Ivanov give his login three times; with Popov's update failing
// too, the totals are 2 dismissed, 1 disabled and 1 error.
TEST_F(ProcessUsersTest, Walks) {
  const std::vector<RunCase> cases = {
      {"today's newcomers and dismissals",
       [](config::GlobalConf&) {},
       {},
       {"create ivanov", "group ivanov it-members", "group ivanov confluence-users",
        "create petrov", "group petrov hr-members", "group petrov confluence-users",
        "update kuznetsov", "update popov"},
       "",
       {"Количество отключенных сотрудников - 2", "Количество сотрудников c ошибками - 0"}},
      {"welcome e-mail only after a successful creation",
       [](config::GlobalConf& g) { g.SendEmail.SendEmailToNew = true; },
       {"create petrov", "email ivanov@x"},
       {"create ivanov", "email ivanov@x", "group ivanov it-members",
        "group ivanov confluence-users", "create petrov", "group petrov hr-members",
        "group petrov confluence-users", "update kuznetsov", "update popov"},
       "ivanov petrov ",
       {"сбой: email ivanov@x", "сбой: create petrov"}},
      {"a failure in every step, once per failed step",
       [](config::GlobalConf&) {},
       {"create ivanov", "group ivanov it-members", "group ivanov confluence-users",
        "update popov"},
       {"create ivanov", "group ivanov it-members", "group ivanov confluence-users",
        "create petrov", "group petrov hr-members", "group petrov confluence-users",
        "update kuznetsov", "update popov"},
       "ivanov ivanov ivanov popov ",
       {"Все уволенные сотрудники (2) - обработаны", "Количество отключенных сотрудников - 1",
        "Количество сотрудников c ошибками - 1"}},
      {"create all and disable all",
       [](config::GlobalConf& g) {
         // The two flags lift the date conditions: Sidorov joins the newcomers and Smirnov the
         // leavers, making three of each. Orlov still gets no call.
         g.ProcessUsers.CreateAll = true;
         g.ProcessUsers.DisableAll = true;
         // The comma list reaches Jira as one text in a single call, hence "group ivanov a,b" and
         // not a call for each group.
         g.ProcessUsers.DefaultGroups = "a,b";
       },
       {},
       {"create ivanov", "group ivanov it-members", "group ivanov a,b", "create petrov",
        "group petrov hr-members", "group petrov a,b", "create sidorov", "group sidorov it-members",
        "group sidorov a,b", "update kuznetsov", "update popov", "update smirnov"},
       "",
       {"Обрабатываем всех сотрудников", "Все сотрудники (3) - обработаны",
        "Обрабатываем всех уволенных сотрудников", "Все уволенные сотрудники (3) - обработаны",
        "Количество отключенных сотрудников - 3"}},
      {"empty default groups still make the second call",
       [](config::GlobalConf& g) { g.ProcessUsers.DefaultGroups = ""; },
       {"group ivanov ", "group petrov "},
       {"create ivanov", "group ivanov it-members", "group ivanov ", "create petrov",
        "group petrov hr-members", "group petrov ", "update kuznetsov", "update popov"},
       "ivanov petrov ",
       {"Для создания пользователей, должны быть заполнены параметры --default-groups, "
        "--data-file, --token, либо существовать файл настроек"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy keeps one case's settings from reaching the next.
    config::GlobalConf g = g_;
    c.configure(g);
    FakeJira jira;
    jira.failing = c.failing;
    env_.out.clear();
    processUsers(g, log_, jira.Factory());
    EXPECT_EQ(jira.calls(), c.calls);
    const std::string errors_title = "Список сотрудников с ошибками:";
    const std::vector<std::string> lines = ConsoleLines();
    std::string error_list;
    // The list is printed on the line after its title. Writing i + 1 < size() keeps the look-ahead
    // in range and avoids subtracting from an unsigned size, which would wrap when there are no
    // lines.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == errors_title) error_list = lines[i + 1];
    }
    // The reader's error records first, then those the run appended, in step order.
    EXPECT_EQ(ErrorLogins(error_list), "orlov " + c.errors);
    for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << line;
    // Guards the table as well: a failing entry that matches no call leaves no "сбой: " line and
    // is reported here.
    for (const std::string& f : c.failing) EXPECT_TRUE(Logged("сбой: " + f)) << f;
  }
}

TEST_F(ProcessUsersTest, EmptyListsPrintAsBrackets) {
  WriteFile("staff.csv", "Фамилия;Имя\n");
  processUsers(g_, log_, jira_.Factory());
  EXPECT_TRUE(jira_.calls().empty());
  for (const char* line :
       {"Все сотрудники (0), выходящие на работу сегодня - обработаны",
        "Все уволенные сотрудники (0) - обработаны", "Количество отключенных сотрудников - 0",
        "Количество сотрудников c ошибками - 0"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  // One search for the joined text shows that the four lists follow each other directly and in
  // this order.
  EXPECT_NE(env_.out.find("Список сотрудников, выходящих на работу сегодня:\n[]\n"
                          "Список сотрудников, уволенных сегодня:\n[]\n"
                          "Список сотрудников, которых нужно отключить:\n[]\n"
                          "Список сотрудников с ошибками:\n[]\n"),
            std::string::npos);
}

TEST_F(ProcessUsersTest, SettingsFileSilencesTheIncompleteSettingsRecord) {
  WriteFile("c.yaml", "");
  g_.Token = "";
  g_.ConfigFile = "c.yaml";
  g_.DryRun = true;
  processUsers(g_, log_, jira_.Factory());
  // Orlov's row is still in the table, so the absent error file also shows that his entry in the
  // error list writes no error record.
  EXPECT_EQ(ReadFileOrMissing(log_.ErrorPath()), "<missing>");
}

// After a stop the closing records say how far each phase got, with or
// without reconciliation; the error total of a reconciling run counts people.
TEST_F(ProcessUsersTest, ClosingRecordsAfterAStop) {
  for (const bool reconcile : {false, true}) {
    SCOPED_TRACE(reconcile);
    FakeJira jira;
    tools::system::StopToken stop;
    // Returning nullopt lets the call succeed; the hook only asks for the stop while Ivanov is
    // being created. He still counts as processed, which gives 1 of 2, or 1 of 3 with
    // reconciliation.
    jira.fail = [&stop](const std::string& call) -> std::optional<std::string> {
      if (call == "create ivanov") stop.RequestStop();
      return std::nullopt;
    };
    g_.Reconcile = reconcile;
    env_.out.clear();
    processUsers(g_, log_, jira.Factory(), stop);
    // A reconciling run takes Orlov, whose department is unknown, as a
    // newcomer it refuses; the stop comes before his turn.
    EXPECT_TRUE(Logged(reconcile
                           ? "Все сотрудники (3), выходящие на работу сегодня - обработаны 1 из 3"
                           : "Все сотрудники (2), выходящие на работу сегодня - обработаны 1 из 2"));
    EXPECT_TRUE(Logged("Все уволенные сотрудники (2) - обработаны 0 из 2"));
    // Without reconciliation the untouched leavers count as errors, 2 - 0 = 2; with it, nobody had
    // failed before the stop.
    EXPECT_TRUE(Logged(reconcile ? "Количество сотрудников c ошибками - 0"
                                 : "Количество сотрудников c ошибками - 2"));
  }
}

// The watermark moves only when the morning was done: a stopped run leaves
// its days to the next one.
TEST_F(ProcessUsersTest, WatermarkMovesOnlyAfterAFinishedMorning) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped);
    FakeJira jira;
    tools::system::StopToken stop;
    if (stopped) {
      jira.fail = [&stop](const std::string&) -> std::optional<std::string> {
        stop.RequestStop();
        return std::nullopt;
      };
    }
    g_.Reconcile = true;
    // Without this the second round could read a state saved by the first.
    std::filesystem::remove("state");
    const RunMemory memory{RunState{}, "state"};
    processUsers(g_, log_, jira.Factory(), stop, &memory);
    auto saved = LoadState("state");
    // LoadState gives a RunState for an absent file too, so this passes whether or not a stopped
    // run saved anything. The watermark check below is what tells the two rounds apart.
    ASSERT_TRUE(std::holds_alternative<RunState>(saved));
    const auto& watermark = std::get<RunState>(saved).watermark;
    EXPECT_EQ(watermark.has_value(), !stopped);
    if (watermark) {
      // The saved day is the day of the run itself, and Orlov's refusal does not hold it back.
      EXPECT_EQ(*watermark, (tools::csv::Date{2025, 3, 7}));
    }
  }
}

// An open problem is read again every morning until it is resolved, whatever
// the letter case its login was kept in: out of the window, the switch-off
// that failed is tried again, and the problem keeps its first day.
TEST_F(ProcessUsersTest, AnOpenProblemOfAMixedCaseLoginIsTakenUpAgain) {
  WriteFile("staff.csv",
            std::string("Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;"
                        "Офис_минус_1_GUID\n") +
                "Смешанный;Регистр;p.Mixed;p.mixed@x;Не работает;2019-01-01;2025-02-01;" + kIt +
                "\n");
  // Three spellings of one login meet here: p.Mixed in the table, P.MIXED in Jira and P.Mixed in
  // the saved problem. The expected switch call uses the table's spelling.
  jira_.AddAccount({"P.MIXED", "P.Mixed@x", "Смешанный Регистр", true, {}});
  // The failure keeps the problem open, so its first day can still be read after the run.
  jira_.failing = {"switch p.Mixed off"};
  g_.Reconcile = true;
  RunState state;
  state.watermark = tools::csv::Date{2025, 3, 6};
  state.problems.push_back({"P.Mixed", "p.mixed@X", "deactivate", "сбой", {2025, 2, 2}});
  const RunMemory memory{state, "state"};
  tools::system::StopToken stop;
  processUsers(g_, log_, jira_.Factory(), stop, &memory);
  const std::vector<std::string> calls = jira_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "switch p.Mixed off"), calls.end())
      << ::testing::PrintToString(calls);
  auto saved = LoadState("state");
  ASSERT_TRUE(std::holds_alternative<RunState>(saved));
  const std::vector<OpenProblem>& problems = std::get<RunState>(saved).problems;
  // A single entry shows that the new failure was matched to the old problem despite the letter
  // case; a case-sensitive match would add a second one.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].since, (tools::csv::Date{2025, 2, 2}));
}

}  // namespace
}  // namespace jss::app
