// The real binary on a small staff file: a dry run's console and log, and a
// malformed file.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "fake_env.h"
#include "run_binary.h"

namespace jss::testing {
namespace {

namespace fs = std::filesystem;

// Returns the local calendar date `days_back` days before now, in the YYYY-MM-DD form the staff
// file uses.
std::string LocalDate(int days_back) {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  // The day may drop to zero or below: 1 March minus 30 gives -29, which mktime turns into 30
  // January (31 January in a leap year). strftime must therefore run after mktime.
  tm.tm_mday -= days_back;
  tm.tm_hour = 12;  // away from any daylight saving change
  ::mktime(&tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

// output.log without the time stamps.
std::string WithoutStamps(const std::string& log) {
  // Only a stamp directly after a closing bracket is cut, and the bracket is put back through $1.
  // Dates inside a message stay, and the level before the stamp does not matter.
  return std::regex_replace(log, std::regex(R"((\])\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"), "$1");
}

class StaffE2eTest : public ::testing::Test {
 protected:
  // The child starts in the temporary folder, so the relative name staff.csv and the logs folder
  // both resolve there. The other options keep their defaults, so standard output is captured.
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess({JSS_BINARY, dir_.path()}, args);
  }

  // Returns the first log found two folder levels below logs. Directory order is unspecified, so a
  // test must leave only one run's folder there before calling this. A missing logs folder makes
  // the iterator throw.
  std::string OutputLog() {
    for (const auto& date : fs::directory_iterator(dir_.path() + "/logs")) {
      for (const auto& time : fs::directory_iterator(date.path())) {
        return ReadFileOrMissing(time.path().string() + "/output.log");
      }
    }
    return "";
  }

  ScopedTempCwd dir_;
};

// Five rows cover a new starter, a starter whose address is n/a, leavers of yesterday and of 30
// days ago, and an unknown department. The starter without an address is expected in no list, and
// yesterday's leaver appears both as dismissed today and as one to switch off.
TEST_F(StaffE2eTest, DryRunReportsListsAndTotals) {
  const std::string today = LocalDate(0), yesterday = LocalDate(1), earlier = LocalDate(30);
  WriteFile(
      dir_.path() + "/staff.csv",
      "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\r\n"
      "Иванова;Анна;a.ivanova;a.ivanova@example.com;Работает;" +
          today +
          ";;D18B78BF-2CFB-40C8-BD6A-3BE47A765794\r\n"
          "Петров;Олег;o.petrov;n/a;Работает;" +
          today +
          ";;D18B78BF-2CFB-40C8-BD6A-3BE47A765794\r\n"
          "Соколов;Илья;i.sokolov;i.sokolov@example.com;Не работает;2019-04-01;" +
          yesterday +
          ";909EC8C0-D456-444D-A108-DC797AD08633\r\n"
          "Орлова;Мария;m.orlova;m.orlova@example.com;Не работает;2018-01-09;" +
          earlier +
          ";909EC8C0-D456-444D-A108-DC797AD08633\r\n"
          "\"Ким\";\"Виктор\";v.kim;v.kim@example.com;Работает;" +
          today + ";;NEW-DEPARTMENT\r\n");
  const ProcessResult run = Run({"process-users", "-f", "staff.csv", "--dry-run", "-t", "token"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::string body =
      "Пробный запуск: в Jira ничего не меняется, письма не отправляются\n"
      "Парсим файл staff.csv и создаём пользователей с дополнительной общей группой "
      "confluence-users\n"
      "Чтение файла staff.csv\n"
      "Файл staff.csv прочитан\n"
      "Обрабатываем сотрудников, выходящих на работу сегодня\n"
      "Все сотрудники (1), выходящие на работу сегодня - обработаны\n"
      "Обрабатываем сотрудников, уволенных сегодня\n"
      "Все уволенные сотрудники (1) - обработаны\n"
      "Количество отключенных сотрудников - 0\n"
      "Количество сотрудников c ошибками - 1\n"
      "Список сотрудников, выходящих на работу сегодня:\n"
      "[{it-members Иванова Анна Анна a.ivanova a.ivanova@example.com true}]\n"
      "Список сотрудников, уволенных сегодня:\n"
      "[{909EC8C0-D456-444D-A108-DC797AD08633 Соколов Илья Илья i.sokolov "
      "i.sokolov@example.com false}]\n"
      "Список сотрудников, которых нужно отключить:\n"
      "[{909EC8C0-D456-444D-A108-DC797AD08633 Соколов Илья Илья i.sokolov "
      "i.sokolov@example.com false} {909EC8C0-D456-444D-A108-DC797AD08633 Орлова Мария Мария "
      "m.orlova m.orlova@example.com false}]\n"
      "Список сотрудников с ошибками:\n"
      "[{NEW-DEPARTMENT Ким Виктор Виктор v.kim v.kim@example.com false}]\n";
  // Skips the console's opening up to and including the first "error.log", 9 characters long; all
  // that follows must equal the body exactly.
  EXPECT_EQ(run.out.substr(run.out.find("error.log") + 9), body);

  // In the log only the first line of each record carries prefix and stamp.
  std::string expected_log;
  const std::string prefixes[] = {"[USERS][Инфо]", "[USERS][Инфо]", "[CSV_parser][Инфо]",
                                  "[CSV_parser][Инфо]"};
  size_t line_no = 0;
  // Each line ends at its line feed, so the closing one in `body` is needed for the last line to
  // be compared.
  for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos;
       start = end + 1, ++line_no) {
    const std::string line = body.substr(start, end - start);
    // A list's heading and its "[{" line form one record, so the second gets no prefix. The first
    // such line has index 11, well past the four entries of `prefixes`.
    const bool continuation = line.starts_with("[{");
    if (!continuation) expected_log += line_no < 4 ? prefixes[line_no] : "[USERS][Инфо]";
    expected_log += line + "\n";
  }
  EXPECT_EQ(WithoutStamps(OutputLog()), expected_log);
}

// A staff file that cannot be read stops the run: its cause is an error
// record (once in each file) and a time-stamped line on standard error, which
// is all that a run from cron may show.
TEST_F(StaffE2eTest, UnreadableFileStopsTheRun) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"malformed row",
       [](const std::string& path) {
         // The column counts bytes from 1: the surname takes 12, the semicolon is 13, the opening
         // quote 14, the four Cyrillic letters 15 to 22, and the offending closing quote 23.
         WriteFile(path, "Фамилия;Имя\nИванов;\"Иван\" Иванович\n");
       },
       "ошибка чтения файла staff.csv\nОшибка: parse error on line 2, column 23: extraneous or "
       "missing \" in quoted-field"},
      {"missing", [](const std::string&) {},
       "ошибка открытия файла staff.csv для чтения\nОшибка: open staff.csv: no such file or "
       "directory"},
      {"a folder", [](const std::string& path) { fs::create_directory(path); },
       "ошибка чтения файла staff.csv\nОшибка: read staff.csv: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a file or a folder alike and accepts a missing path. Without it the "missing" case
    // would still find the malformed file of the case before.
    fs::remove_all(dir_.path() + "/staff.csv");
    // Leaves this run's log as the only one OutputLog can find.
    fs::remove_all(dir_.path() + "/logs");
    c.make(dir_.path() + "/staff.csv");
    const ProcessResult run = Run({"process-users", "-f", "staff.csv", "-t", "token"});
    EXPECT_EQ(run.status, 1);
    // The stamp with its trailing space is 10 + 1 + 8 + 1 = 20 characters. A shorter text would
    // make substr(20) throw below, so the test stops here instead.
    ASSERT_GE(run.err.size(), 20u) << run.err;
    EXPECT_TRUE(std::regex_match(run.err.substr(0, 20),
                                 std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")))
        << run.err;
    EXPECT_EQ(run.err.substr(20), c.cause + "\n");
    // The console's records stay as they were: the cause once from the
    // reader and once as the run's closing record.
    EXPECT_TRUE(run.out.ends_with(c.cause + "\n" + c.cause + "\n")) << run.out;
    // The failure has to come before any employee is processed; this run has no --dry-run to hold
    // changes back.
    EXPECT_EQ(run.out.find("Обрабатываем"), std::string::npos);
    const std::string log = WithoutStamps(OutputLog());
    // The log must end with the reader's record, so the closing copy seen on the console must not
    // follow it here.
    EXPECT_TRUE(log.ends_with("[CSV_parser][Ошибка]" + c.cause + "\n")) << log;
  }
}

}  // namespace
}  // namespace jss::testing
