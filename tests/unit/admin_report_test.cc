// When the administrator gets a report by e-mail, and what its subject says.
#include "app/report/admin_report.h"

#include <gtest/gtest.h>

#include "outcomes.h"

namespace jss::app {
namespace {

using jss::testing::Failed;
using jss::testing::Made;

// In the expected texts the first field appears as the group and the fourth as the account: "new
// (группа it-members)".
const StaffInfo kNew{"it-members", "Новиков Ян", "Ян", "new", "new@x", true};
const StaffInfo kOther{"it-members", "Орлов Олег", "Олег", "orlov", "orlov@x", true};
const StaffInfo kGone{"x", "Ушедший Лев", "Лев", "gone", "gone@x", false};

// Two accounts created, one switched off, one failed group step: counts
// that differ, so that a report cannot swap them unseen.
RunReport MixedRun() {
  RunReport r;
  // kNew is here twice, as created and as failed. A later failure doesn't take back the creation:
  // the reports below count 2 created and 1 employee with errors.
  r.outcomes = {
      Made(kNew, Step::kCreate, Result::kDone),
      Failed(kNew),
      Made(kOther, Step::kCreate, Result::kDone),
      Made(kGone, Step::kDeactivate, Result::kDone),
  };
  return r;
}

// One successful step and no errors; tests add the one thing they are about.
RunReport CleanRun() {
  RunReport r;
  r.outcomes = {Made(kNew, Step::kCreate, Result::kDone)};
  return r;
}

TEST(AdminReportTest, WhenAReportIsSent) {
  const RunReport mixed = MixedRun();
  const RunReport clean = CleanRun();
  RunReport staff_error = CleanRun();
  // The outcomes stay clean, so a report can be wanted here only because of the StaffError list.
  staff_error.work.lists.StaffError.push_back(kOther);
  struct Case {
    std::string name;
    std::string report_to;
    bool always, dry_run;
    const RunReport* report;  // null: a fatal end
    bool wanted;
  };
  // An empty address and a dry run each outweigh every reason to send. Their cases therefore
  // combine a fatal end with reportAlways, which would otherwise both ask for a report.
  const Case cases[] = {
      {"no address: never", "", true, false, nullptr, false},
      {"a fatal end", "a@x", false, false, nullptr, true},
      {"errors", "a@x", false, false, &mixed, true},
      {"an error of the staff file alone", "a@x", false, false, &staff_error, true},
      {"a clean run", "a@x", false, false, &clean, false},
      {"a clean run with reportAlways", "a@x", true, false, &clean, true},
      {"a dry run with errors changes nothing to report", "a@x", false, true, &mixed, false},
      {"nor does a dry run's fatal end", "a@x", true, true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no setting carries over from the one before.
    config::GlobalConf g;
    g.ReportTo = c.report_to;
    g.ReportAlways = c.always;
    g.DryRun = c.dry_run;
    EXPECT_EQ(WantsAdminReport(g, c.report), c.wanted);
  }
}

TEST(AdminReportTest, CountsOfTheRun) {
  const RunReport run = MixedRun();
  // Single-digit values show the padding: 9, 7, 2 must come out as "09:07:02", and day 7 of month
  // 3 as "07.03.2025".
  const tools::system::LocalTime end{2025, 3, 7, 9, 7, 2, 5, 3 * 3600};
  const AdminReport mail = ComposeAdminReport(&run, "", "/var/lib/jss/logs/x", end);
  // Compared as a whole, which also shows what is left out: with no run errors and no seats set,
  // neither gets a line or a place in the subject.
  EXPECT_EQ(mail.subject,
            "jira-staff-sync 07.03.2025: создано 2, отключено 1, сотрудников с ошибками 1");
  EXPECT_EQ(mail.text,
            "Запуск jira-staff-sync 07.03.2025 09:07:02\n"
            "Создано учётных записей: 2\nОтключено учётных записей: 1\n"
            "Сотрудников с ошибками: 1\n\n"
            "Ошибки:\n- new (группа it-members): нет группы\n\n"
            "Папка логов: /var/lib/jss/logs/x\n");
}

// The seats left after the run: those Jira had, less the accounts made.
TEST(AdminReportTest, SeatsLeft) {
  RunReport run = MixedRun();
  // 3 seats less the 2 accounts MixedRun creates leaves "1 из 10". The account it switches off
  // gives no seat back, or the result would be 2.
  run.seats = atlassian::Seats{10, 3, false};
  const tools::system::LocalTime end{2025, 3, 7, 9, 7, 2, 5, 3 * 3600};
  const AdminReport mail = ComposeAdminReport(&run, "", "/logs/x", end);
  // The search text starts at the line before, which pins the seats line directly below the error
  // count.
  EXPECT_NE(mail.text.find("\nСотрудников с ошибками: 1\nСвободных мест в лицензии Jira "
                           "Software: 1 из 10\n"),
            std::string::npos)
      << mail.text;
  EXPECT_NE(mail.html.find("<td>Свободных мест в лицензии Jira Software</td><td>1 из 10</td>"),
            std::string::npos)
      << mail.html;
  // With the last field true the line is dropped altogether; subtracting as above would give 0 - 2
  // = -2.
  run.seats = atlassian::Seats{0, 0, true};
  EXPECT_EQ(ComposeAdminReport(&run, "", "/logs/x", end).text.find("Свободных мест"),
            std::string::npos);
}

// The run's own errors stand apart from the employees', and what is still
// owed is named in the mailbox's words.
TEST(AdminReportTest, RunErrorsAndWhatIsOwed) {
  RunReport run = MixedRun();
  run.run_errors = {"Защита от массовых изменений: …"};
  // The step is stored as "deactivate" but must be shown as "отключение", in the text and in the
  // HTML table.
  run.open_problems = {{"gone", "gone@x", "deactivate", "нет ответа", {2025, 3, 1}}};
  run.letters_owed = {{"new", "new@x", "Ян", "Новиков Ян", "it-members", {2025, 3, 6}}};
  const tools::system::LocalTime end{2025, 3, 7, 9, 7, 2, 5, 3 * 3600};
  const AdminReport mail = ComposeAdminReport(&run, "", "/logs/x", end);
  // The open problem and the owed letter raise no count: employees with errors stay at 1, and the
  // run's own error is counted separately at the end.
  EXPECT_EQ(mail.subject,
            "jira-staff-sync 07.03.2025: создано 2, отключено 1, сотрудников с ошибками 1, "
            "ошибок запуска 1");
  // Fixes the order of the sections as well as their words. Dates in the lists read 2025-03-06,
  // unlike the 07.03.2025 of the heading.
  EXPECT_EQ(mail.text,
            "Запуск jira-staff-sync 07.03.2025 09:07:02\n"
            "Создано учётных записей: 2\nОтключено учётных записей: 1\n"
            "Сотрудников с ошибками: 1\nОшибок самого запуска: 1\n\n"
            "Ошибки самого запуска:\n- Защита от массовых изменений: …\n\n"
            "Ошибки:\n- new (группа it-members): нет группы\n\n"
            "Письма, которые ещё не отправлены:\n- new (new@x), положено с 2025-03-06\n\n"
            "Открытые проблемы:\n- gone (отключение): нет ответа, открыта с 2025-03-01\n\n"
            "Папка логов: /logs/x\n");
  EXPECT_NE(mail.html.find("<td>gone</td><td>отключение</td>"), std::string::npos);
}

}  // namespace
}  // namespace jss::app
